#pragma once
// The one-pass compiler: a tokenizer, an operator-precedence loop whose operator
// stack is the interpreter's return stack, and the syntax table of token classes.
// Between definitions each statement runs as soon as it is read; inside a function
// body statements are compiled into the current definition.

#include <cstdint>

void IntrprtSetSource(const char* text, int32_t length);
void IntrprtCompile();
// Compiles a text in the current space; the caller selects the space first and
// space 1 again afterwards.
void RunScriptText(const char* text, int32_t length);

void IntrprtNextToken();
bool IsNumberStart(const char* text);
void IntrprtCompileNumber();
void IntrprtCompileLoop();

// Steps of the loop, used by the immediate words.
bool IntrprtSyntaxAllows(int32_t previousClass, int32_t currentClass);
void IntrprtReduce(int32_t tokenClass);
void IntrprtReducePush(uint32_t word);
void IntrprtReduceBlock();
void IntrprtApplyWord(uint32_t word);
bool IntrprtCheckArgTypes(uint32_t word);
void IntrprtOperatorType();
uint32_t IntrprtUnaryForm(uint32_t word);
void IntrprtCheckStacks();
// The class of an operator-stack entry (0 for the bottom marker).
int32_t IntrprtEntryClass(uint32_t entry);
