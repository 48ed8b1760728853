#pragma once

namespace mg::net {

// Which members a record reader checks: those this client reads (a member it does not read
// never fails the body), or every member (a peer that reads them all, like the match server
// reading the requests).
enum class Members { AsRead, Every };

}  // namespace mg::net
