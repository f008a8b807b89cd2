#pragma once

#include <string>
#include <vector>

// The process environment (getenv, setenv, unsetenv, environ). Not synchronised: hl::os holds
// the environment lock around every call.
namespace hl::platform {

/// True and the value when the variable is set.
bool readEnv(const char* name, std::string& value);
/// 0 on success, -1 with errno set on failure.
int writeEnv(const char* name, const char* value);
int removeEnv(const char* name);
/// Every "name=value" entry in table order.
std::vector<std::string> environmentEntries();

}  // namespace hl::platform
