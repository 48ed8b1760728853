// The presenter of a build without SDL: no window and nothing drawn.
#include <cstdio>
#include <stdexcept>

#include "platform/render/Presenter.h"

namespace mg {

namespace {
class HeadlessPresenter final : public Presenter {
 public:
  bool BeginFrame() override { return true; }
  void EndFrame() override {}
  void Finish() override {}
  bool windowed() const override { return false; }
  void ShowError(const std::string& text) override {
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  }
};
}  // namespace

std::unique_ptr<Presenter> Presenter::Create(Engine&, const PresentOptions& options) {
  if (!options.screenshotPath.empty() || !options.screenshotDir.empty())
    throw std::runtime_error("screenshots need a build with SDL (MG_SDL=ON)");
  return std::make_unique<HeadlessPresenter>();
}

}  // namespace mg
