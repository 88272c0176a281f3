/*
 * Passes stop, steer and consent answers to the AgentRuns state, the same one in which agent_run
 * registers a run under its id. The functions keep nothing themselves and hand back what that
 * state answers. A run polls its control for cancellation, so a stop takes effect when the run
 * next checks.
 */
#include "commands/agent/agent_controls.h"

namespace velmoria::commands {

Expected<bool, IpcError> agent_cancel(std::string run_id, State<agent::AgentRuns> runs) {
  return runs->cancel(run_id);
}

Expected<bool, IpcError> agent_steer(std::string run_id, std::string message, State<agent::AgentRuns> runs) {
  return runs->steer(run_id, message);
}

Expected<bool, IpcError> agent_consent_answer(std::string run_id, std::string request_id, agent::ConsentAnswer answer,
                                              State<agent::AgentRuns> runs) {
  // The request id travels with the run id so that a late answer to one question can be told from
  // an answer to the next.
  return runs->answer_consent(run_id, request_id, answer);
}

void declare_agent_control_commands(CommandTable& table) {
  table.add("agent_consent_answer", &agent_consent_answer, {"run_id", "request_id", "answer"})
      .inline_run()
      .owner(9)
      .doc(" Answers the consent question a run is suspended on. The run applies the answer only while it\n"
           " still waits on that very request; false when the answer did not land (the run is not live, or\n"
           " the question already closed or was answered), and then nothing was approved.");
  table.add("agent_steer", &agent_steer, {"run_id", "message"})
      .inline_run()
      .owner(9)
      .doc(" Says something to a run that is already working; its next turn reads it. False when the\n"
           " message is blank or no such run is live.");
  table.add("agent_cancel", &agent_cancel, {"run_id"})
      .inline_run()
      .owner(9)
      .doc(" Requests cancellation of an in-flight run. True when the run was found and flagged; false when\n"
           " it had already finished or never existed.");
}

}  // namespace velmoria::commands
