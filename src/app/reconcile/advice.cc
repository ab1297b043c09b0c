/*
 * Picks the advice line by HTTP status first and step second, then appends it to the error a Jira
 * request may have left.
 */
#include "app/reconcile/advice.h"

namespace jss::app {

std::string RequestAdvice(Step step, int status) {
  std::string advice;
  if (status == 403) {
    advice = "у токена нет прав администратора Jira: выдайте их его владельцу или возьмите "
             "токен администратора";
  } else if (status == 404 && (step == Step::kGroup || step == Step::kUngroup)) {
    // A 404 on any other step falls through to the general advice at the end, as does a 400
    // outside creation.
    advice = "создайте группу в Jira или исправьте её имя в настройках (departments, "
             "defaultGroups)";
  } else if (status == 400 && step == Step::kCreate) {
    advice = "исправьте запись сотрудника в файле сотрудников или учётную запись в Jira, как "
             "говорит ответ Jira";
  } else if (status == 0 || status == 429 || status >= 500) {
    advice = "Jira не ответила как следует; следующий запуск повторит этот шаг, а если ошибка "
             "не проходит, проверьте, что Jira работает";
  } else {
    advice = "разберите ответ Jira выше; следующий запуск повторит этот шаг";
  }
  return "Что делать: " + advice;
}

std::optional<Error> WithRequestAdvice(std::optional<Error> error, Step step, int status) {
  // An empty error passes through untouched, so callers can wrap a result without checking it
  // first.
  if (error) error->text += "\n" + RequestAdvice(step, status);
  return error;
}

}  // namespace jss::app
