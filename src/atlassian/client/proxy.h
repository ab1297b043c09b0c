// The conventional proxy variables.
#pragma once

#include "atlassian/client/transport.h"

namespace jss::atlassian {

// `upper` when set and not empty, else `lower`; nullptr when neither is.
const char* EnvVariable(const GetEnvFunction& getenv, const char* upper, const char* lower);

}  // namespace jss::atlassian
