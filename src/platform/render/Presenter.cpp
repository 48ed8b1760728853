// Headless presenter used until the SDL renderer lands.
#include "platform/render/Presenter.h"

#include <cstdio>

namespace mg {

namespace {
class NullPresenter final : public Presenter {
 public:
  bool BeginFrame() override { return true; }
  void EndFrame() override {}
  void Finish() override {}
  bool windowed() const override { return false; }
  void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};
}  // namespace

std::unique_ptr<Presenter> Presenter::Create(Engine&, const PresentOptions&) { return std::make_unique<NullPresenter>(); }

}  // namespace mg
