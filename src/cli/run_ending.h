// How a run ended, put into words once: the status each ending exits with,
// the diagnosis of a failure with where the service stands, and the last
// line on standard error. The entry and the workflow tests both end a run
// through here.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/run_report.h"
#include "commands/run_state.h"
#include "zelmorasdkcore/errors.h"
#include "zelmorasdkcore/redaction.h"

namespace dorv {

// Where to look after a request got no whole answer, for its diagnostic; ""
// when there is nothing to add.
using WhereToLook = std::function<std::string(const zelmorasdkcore::TransportError&)>;

// What ended the command, as a RunEnd: success when ended is null; the
// status and the line of a RunEnded, which the tool's own line chose where it
// was printed; else ExitStatus::failure and the diagnosis of the exception,
// with where the service stands from state, without its lead. Each layer's
// own errors become the tool's own one-line diagnostics; a library's English
// message is never passed off as one of them. where_to_look may be empty.
// The message has the secrets hidden in its parts from outside alone (an
// error answer's, an endpoint, a failure's text, a setting's value): each
// line hid them where it was built.
RunEnd run_end_of(const std::exception_ptr& ended, const RunState& state,
                  const zelmorasdkcore::Secrets& secrets, const WhereToLook& where_to_look = {});

// A run's end once its last line is settled.
struct RunEnding {
  // The status the run exits with, and its message as the report says it.
  RunEnd end;
  // The last line on standard error, its secrets hidden already, to be
  // written in the console's character set; "" when none is owed.
  std::string last_line;
};

// The last line of a run that did not succeed and whose own line did not end
// it: "错误：" and the diagnostic in end.message on one line; or, for a run that the signal cut
// short, where the service stands instead of how the request failed, with the signal's status.
// Beside the tool's own line, which is true of the answer it read, "注意：" says what an attempt of
// the request may have done all the same. signal: the first SIGHUP, SIGINT or SIGTERM that came; 0
// for none.
RunEnding with_last_line(RunEnd end, const RunState& state, int signal);

// The commands to look with after a run of update-image that did not
// succeed and left something at the service not done or unknown (a change
// made or maybe made, and the update not known made): "查看：dorv wyl
// describe-service SERVICE_ID", then, once the registration gave an ImageId,
// "查看：dorv wyl describe-baseline IMAGE_ID"; none otherwise. Each id is
// quoted for the shell where it needs it, with the secrets hidden and no
// control character left.
std::vector<std::string> lines_to_look(const RunEnd& end, const RunState& state,
                                       const std::string& service_id,
                                       const std::optional<std::string>& image_id,
                                       const zelmorasdkcore::Secrets& secrets);

}  // namespace dorv
