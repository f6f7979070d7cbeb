#pragma once
// The built-in words of the language, in their registration order. The order fixes
// each word's native index; the code of declared words calls natives 0 to 5 by
// index, so this order never changes.

#include <cstdint>

// A function takes at most this many parameters: the operand of its SetFrame.
inline constexpr int32_t kMaxParameters = 4;

enum LangWord : int32_t {
  kLangNull = 0,
  kLangConst,
  kLangPtr,
  kLangDoLocal,
  kLangDoLArray,
  kLangDoSpace,
  kLangLocal,
  kLangArray,
  kLangSetFrame,
  kLangMakeSpace,
  kLangSetRest,
  kLangDRef,
  kLangPushNull,
  kLangOpenBlock,
  kLangOpenParen,
  kLangOpenIndex,
  kLangComma,
  kLangAddress,
  kLangSemicolon,
  kLangAdd,
  kLangSub,
  kLangMul,
  kLangDiv,
  kLangPlus,
  kLangMinus,
  kLangGreater,
  kLangLess,
  kLangGreaterEq,
  kLangLessEq,
  kLangOr,
  kLangAnd,
  kLangEqual,
  kLangNotEqual,
  kLangReturn,
  kLangBeep,
  kLangPrint,
  kLangAssign,
  kLangDebug,
  kLangImmediate,
  kLangCloseParen,
  kLangCloseIndex,
  kLangCloseBlock,
  kLangConstDecl,
  kLangLong,
  kLangReal,
  kLangChar,
  kLangQuote,
  kLangCharCon,
  kLangLongPtr,
  kLangRealPtr,
  kLangCharPtr,
  kLangVoid,
  kLangComment,
  kLangNewSpace,
  kLangIf,
  kLangIf2,
  kLangElse,
  kLangBranchNE,
  kLangEndBranch,
  kLangWhile,
  kLangWhile2,
  kLangEndWhile,
  kLangBranchAll,
  kLangBranchElse,
  kLangClearElse,
  kLangWordCount
};

// The address of a built-in word (0 before the language is defined).
uint32_t LangWordAddress(LangWord word);

// Registers the built-in words into the current space, in the order above.
void DefineScriptLanguage();
