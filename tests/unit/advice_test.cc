// The last line of a request's error: what to do, by the step and Jira's
// answer.
#include "app/reconcile/advice.h"

#include <gtest/gtest.h>

namespace jss::app {
namespace {

TEST(AdviceTest, WhatToDoAboutARequest) {
  // The three cases that expect this text differ in their step (read with 0, create with 429,
  // deactivate with 503), so here the status decides and the step does not.
  const std::string retried =
      "Что делать: Jira не ответила как следует; следующий запуск повторит этот шаг, а если "
      "ошибка не проходит, проверьте, что Jira работает";
  // The fallback where no closer advice fits: 404 means a missing group for kGroup and kUngroup
  // but not for kDeactivate, and 400 points at the staff record for kCreate but not for kGroup.
  const std::string other = "Что делать: разберите ответ Jira выше; следующий запуск повторит "
                            "этот шаг";
  struct Case {
    Step step;
    int status;
    std::string advice;
  } cases[] = {
      {Step::kCreate, 403,
       "Что делать: у токена нет прав администратора Jira: выдайте их его владельцу или "
       "возьмите токен администратора"},
      {Step::kGroup, 404,
       "Что делать: создайте группу в Jira или исправьте её имя в настройках (departments, "
       "defaultGroups)"},
      {Step::kUngroup, 404,
       "Что делать: создайте группу в Jira или исправьте её имя в настройках (departments, "
       "defaultGroups)"},
      {Step::kDeactivate, 404, other},
      {Step::kCreate, 400,
       "Что делать: исправьте запись сотрудника в файле сотрудников или учётную запись в Jira, "
       "как говорит ответ Jira"},
      {Step::kGroup, 400, other},
      {Step::kRead, 0, retried},
      {Step::kCreate, 429, retried},
      {Step::kDeactivate, 503, retried},
      {Step::kRename, 409, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(StepName(c.step)) + " " + std::to_string(c.status));
    EXPECT_EQ(RequestAdvice(c.step, c.status), c.advice);
  }
  // The advice goes on a line of its own after the error's text, and a request without an error
  // stays without one.
  EXPECT_EQ(WithRequestAdvice(Error{"сбой"}, Step::kRead, 0)->text, "сбой\n" + retried);
  EXPECT_FALSE(WithRequestAdvice(std::nullopt, Step::kRead, 0));
}

}  // namespace
}  // namespace jss::app
