// What the process sets up about itself before anything else runs.
#pragma once

namespace jss::tools::system {

// Makes the standard streams safe to use for a whole run:
// - SIGPIPE is ignored, so that a console pipe closed by its reader (`| head`)
//   or a peer that hangs up under OpenSSL's plain write() fails that one write
//   with EPIPE instead of killing the run halfway through the staff list;
// - any of descriptors 0, 1 and 2 that is not open gets /dev/null, so that
//   the first file the run opens (a log file) cannot become "standard
//   output" and receive console lines;
// - memory is kept in four malloc arenas at most, whatever the workers.
void PrepareProcess();

}  // namespace jss::tools::system
