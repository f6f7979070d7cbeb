#pragma once
// The link stream: the one persistent form of object trees (documents, user-interface
// descriptions, the private clipboard format, saved subtrees). A StreamHeader, then
// the nodes of one tree in pre-order, each a LinkNodeRecord header followed by the
// object's own record:
//
//   StreamHeader    magic "PMDL" as a long in the stream's byte order ("PMDL" in
//                   byte order 1, "LDMP" in byte order 0), version long (8458),
//                   platform long ("WINS"), then the language table while the
//                   language modes ask for it (LanguageName.h)
//   LinkNodeRecord  tag "LINK", next flag long, child flag long, type long, then
//                   the record of the class's Write (mode)
//
// A node is followed by its children (each with its subtree), then by its next
// sibling. The flags are written as 1 or 0; readers only test them for zero. The
// root is always written with next flag 0: a stream holds exactly one tree.
//
// Reading is iterative and never deeper than kLinkStreamMaxDepth levels, so a crafted
// stream cannot exhaust the stack or build a tree other walks cannot handle. A node
// that cannot be read stops the read: the tree built so far stays consistent (no
// pending link markers anywhere) with error class 19 pending.

#include <cstdint>

#include "core/TypeTag.h"

class Link;

inline constexpr TypeTag kTagStreamMagic = MakeTag("PMDL");
inline constexpr TypeTag kTagStreamMagicSwapped = MakeTag("LDMP");
inline constexpr TypeTag kTagPlatformWins = MakeTag("WINS");
inline constexpr int32_t kLinkStreamVersion = 8458;  // 0x210A
// Levels below the root a stream may hold; deeper nodes are refused.
inline constexpr int32_t kLinkStreamMaxDepth = 1000;

// Codes of class 19 (severity 2, code = subcode).
inline constexpr int32_t kLinkErrNode = 4;    // a node that cannot be read or is not allowed
inline constexpr int32_t kLinkErrHeader = 5;  // a bad header, too new a version, ReadInto mismatch

// The version of the last header read; record readers gate fields on it.
int32_t GetCurrentStreamVersion();
void SetCurrentStreamVersion(int32_t version);

// The header on the current output stream, in its byte order. 0 or non-zero.
int32_t WriteStreamHeader();
// Reads and checks a header from the current input stream: sets the stream's byte
// order, its version and platform attributes and the current stream version. 0, or
// non-zero with class 19 code 5 pending.
int32_t ReadStreamHeader();

// Reads a whole stream; answers the root, unattached, or null on failure. A stream
// that fails below the root answers the partial tree with class 19 pending; when
// `complete` is given it tells whether the whole stream was read.
Link* ReadLinkStream(int32_t mode, bool* complete = nullptr);
// Reads one node: creates it, attaches it as the last child of the parent (when
// given) and reads its record. Null (class 19 code 4) for a wrong tag, a type not
// allowed under the parent, a type no factory makes, or a record that fails.
Link* ReadLinkNode(Link* parent, int32_t mode);
// Reads the children of a node that were announced by its child flag, then its
// following siblings announced by next flags, with their subtrees. 0, or non-zero
// with class 19 pending (everything read so far stays, consistent).
int32_t ReadSiblingChain(Link* node, int32_t mode);

// The application's trace-window refresh, called before every node is read so a
// long read keeps the trace window current. Null turns it off.
using TraceRefreshHook = void (*)();
void SetLinkTraceRefreshHook(TraceRefreshHook hook);
