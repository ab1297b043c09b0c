#include "app/state/letters.h"

#include "tools/text/utf8.h"

namespace jss::app {
namespace {

// How a failure to reach or log in to the mail server begins.
constexpr std::string_view kNoMailClient = "Не удалось создать почтовый клиент";

}  // namespace

std::string InterruptedLetterText(std::string_view login, std::string_view email) {
  return "Приветственное письмо для " + std::string(login) + " (" + std::string(email) +
         ") передавалось почтовому серверу, когда запуск прервался: оно могло уйти, повторно не "
         "отправляем; проверьте и при необходимости отправьте вручную";
}

Outcome SendOwedLetter(const StaffInfo& staff, Letters& letters, tools::email::Mailer& mailer,
                       tools::logger::Logger& log) {
  const std::string login(staff.AdLogin), email(staff.Email);
  if (letters.book.LetterSentTo(email)) {
    letters.book.DropLetter(login, email);
    return {staff, Step::kEmail, Result::kAlreadySo, "", std::nullopt, 0};
  }
  if (letters.book.SendInterrupted(login, email)) {
    // A run ended while handing it over: it may have gone out. Never twice.
    letters.book.DropLetter(login, email);
    return JudgeStep(staff, Step::kEmail, "", Error{InterruptedLetterText(login, email)}, 0, log);
  }
  if (letters.gate.down()) return {staff, Step::kEmail, Result::kNotStarted, "", std::nullopt, 0};
  if (auto failed = letters.book.MarkSending(login, email)) {
    return JudgeStep(staff, Step::kEmail, "", std::move(failed), 0, log);
  }
  std::optional<Error> error;
  bool maybe_sent = false;
  try {
    error = mailer.SendWelcome(staff);
  } catch (const tools::logger::Fatal& fatal) {
    letters.gate.Failed(fatal);
    error = Error{fatal.what()};
    // Past the connection and the login, the server may have taken the
    // message before it failed: such a letter is never sent again.
    maybe_sent = !std::string_view(fatal.what()).starts_with(kNoMailClient);
  }
  if (error) {
    if (!maybe_sent) letters.book.SendFailed(login, email);
    return JudgeStep(staff, Step::kEmail, "", std::move(error), 0, log);
  }
  // Only now: a letter that went out must never go out again.
  if (auto failed = letters.book.MarkSent(login, email)) {
    log.LogOutput("Письмо отправлено, но не записано в файл состояния: " + failed->text,
                  "[USERS]", true);
  }
  log.LogOutput("Приветственное письмо отправлено: " + login + ", " + email, "[USERS]");
  return {staff, Step::kEmail, Result::kDone, "", std::nullopt, 0};
}

}  // namespace jss::app
