#pragma once
// The name of the next network-render job: JobNameIsOk checks the text the person
// typed and keeps it for the job submission, which reads it here.

#include <cstdint>
#include <string>

inline constexpr int32_t kJobNameSize = 256;
// Error of an unusable job name: class 17, code 4.
inline constexpr int32_t kJobNameErrorCode = 4;

// The name with the characters that may not stand in a file name left out (blank
// and " * + , . / : ; < = > ? [ \ ] |).
std::string StripNameChars(const char* name);
// 1 when the name may be used for a job: not empty once stripped (otherwise error
// 17 {2, 4} is posted) and the network-render folder of the preference "NetPath"
// exists. 0 otherwise.
int32_t JobNameCheck(const char* name);
// The accepted job name ("" until one is accepted).
const char* GetNetJobName();
void SetNetJobName(const char* name);

void BindJobNameWords();
void UnbindJobNameWords();
