// What an administrator does about an error of the reconciling run. Every
// error the run reports ends with one short sentence saying it: those the
// run words itself carry it after "; ", and a request that Jira refused or
// left unanswered gets it as its last line, after Jira's own words.
#pragma once

#include <optional>
#include <string>

#include "app/report/outcome.h"

namespace jss::app {

// The last line of a failed request's error: "Что делать: <advice>", by
// the step and Jira's answer (0: none came).
std::string RequestAdvice(Step step, int status);

// `error`, when there is one, with RequestAdvice as its last line.
std::optional<Error> WithRequestAdvice(std::optional<Error> error, Step step, int status);

// The advice of errors the run words itself, after "; ".
inline constexpr std::string_view kUnknownDepartmentAdvice =
    "добавьте отдел и его группу в ключ departments файла настроек";
inline constexpr std::string_view kLoginTakenAdvice =
    "выясните, чья это учётная запись, и исправьте адрес в Jira или в файле сотрудников";
inline constexpr std::string_view kTwoPeopleAdvice =
    "дайте одному из них другой логин в файле сотрудников";
inline constexpr std::string_view kRehireAdvice =
    "включите её в Jira вручную или задайте reactivateRehired: true в файле настроек";
inline constexpr std::string_view kHeldAdvice =
    "если так и должно быть, разрешите этот день ключом allowMassChangesOn";

}  // namespace jss::app
