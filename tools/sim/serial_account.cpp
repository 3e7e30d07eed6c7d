/*
 * Turns the byte counters into JSON or into one sentence. Both take their total from lost(), so a
 * new reason has to go into that sum, into to_json and into the table in describe_loss.
 */
#include "serial_account.h"

namespace sim {

nlohmann::json SerialAccount::to_json() const {
  return {{"produced", produced},
          {"delivered", delivered},
          {"lost", lost()},
          {"lost_by",
           {{"no_reader", lost_no_reader},
            {"reader_too_slow", lost_reader_too_slow},
            {"left_unread", lost_left_unread},
            {"unread_at_end", lost_unread_at_end}}}};
}

std::string SerialAccount::describe_loss() const {
  if (lost() == 0) return "";
  std::string text =
      std::to_string(lost()) + " of " + std::to_string(produced) + " serial bytes were lost:";
  const std::pair<std::uint64_t, const char*> reasons[] = {
      {lost_no_reader, "while no reader had the line open"},
      {lost_reader_too_slow, "because the reader was too slow (its queue was full)"},
      {lost_left_unread, "left unread when the reader closed the line"},
      {lost_unread_at_end, "still unread when the run ended and the wait for the reader was over"}};
  // With 10 produced, 3 lost for want of a reader and 2 left unread, the text begins "5 of 10" and
  // joins the two reasons with "; ".
  const char* separator = " ";
  for (const auto& [count, why] : reasons) {
    if (count == 0) continue;
    text += separator + std::to_string(count) + " " + why;
    separator = "; ";
  }
  return text;
}

}  // namespace sim
