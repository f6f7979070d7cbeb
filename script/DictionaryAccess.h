#pragma once
// Records described by the data dictionary: blocks of bytes whose fields are found
// by the record's key and the field's key, so their users never know the layout.
// The description is an entry of kind 7, looked up first in "DDDynamics", then in
// "DDBuiltins"; its size is the record's size. A field lies at the sum of its own
// offset and those of its enclosing entries below the description; an array field
// holds elements of the field size one after the other.
//
// Every access is checked against the record: a field, or an element of one, that
// does not lie wholly inside the record's size (and inside the handle that holds
// it) is refused, whatever the dictionary that was read from a file says.
//
// All operations answer 1 on success and 0 on failure.
//
// The stream form of a whole record (DictRecordStream), in the stream's byte order:
// a long total of the bytes that follow, then per field of the description, in
// post-order, its key (two longs) and its data by kind: 0 one real, 1 and 15 one
// long, 2 three reals, 3 four reals, 4 to 6 the field's size in bytes, others
// nothing. Streams of version 8210 and older hold the fields without total and keys.

#include <cstdint>
#include <string>

#include "platform/korvath/Memory.h"

class DDEntry;

// Streams above this version hold the keyed form.
inline constexpr int32_t kDictKeyedRecordVersion = 8210;
// Streams below this version store two kinds of field differently (ReadDictRecordMem).
inline constexpr int32_t kDictRecordLayoutVersion = 8448;
// The second key word of real fields that older streams store as longs.
inline constexpr int32_t kDictLongStoredRealKey = 0x70110011;

// The record description of a key (kind 7), or null; a key whose first word is 0 is
// invalid. The last one found is remembered.
DDEntry* FindDictRecord(const int32_t* recordKey);
// Drops the remembered description.
void ForgetDictRecordMemo();
// The byte position of a field within its record (the sum of the offsets up to the
// description), or -1 when the field is not below the description or an offset on
// the way is negative.
int32_t DictFieldPosition(const DDEntry* description, const DDEntry* field);

int32_t ReadDictField(const int32_t* recordKey, const int32_t* fieldKey, MemHandle record, void* destination,
                      int32_t destinationSize, int32_t element);
int32_t WriteDictField(const int32_t* recordKey, const int32_t* fieldKey, MemHandle record, const void* source,
                       int32_t sourceSize, int32_t element);
// The same on a record in plain memory of at least the record's size.
int32_t ReadDictFieldMem(const int32_t* recordKey, const int32_t* fieldKey, const void* record, void* destination,
                         int32_t destinationSize, int32_t element);
int32_t WriteDictFieldMem(const int32_t* recordKey, const int32_t* fieldKey, void* record, const void* source,
                          int32_t sourceSize, int32_t element);

// A bitmap field (kind 6) holds a run-time bitmap in its first four bytes and the
// texture map's name after them; reading a record clears the bitmap part.
inline constexpr int32_t kBitmapFieldNameAt = 4;
// The map name a bitmap field of `size` bytes holds ("" when it is too small).
std::string BitmapFieldName(const void* field, int32_t size);
// Fills a bitmap field: no bitmap, then the name (cut to the room there is).
void PutBitmapFieldName(void* field, int32_t size, const char* name);

// The record in the keyed form on the current output stream. When the bytes written
// do not add up to the total the answer is 0 (the bytes stay written).
int32_t WriteDictRecord(const int32_t* recordKey, MemHandle record);
int32_t WriteDictRecordMem(const int32_t* recordKey, const void* record);
// Reads a record from the current input stream into a new handle of the record's
// size (released again on failure). A field key the description does not know ends
// the read successfully: the rest of the record's bytes are skipped.
int32_t ReadDictRecord(const int32_t* recordKey, MemHandle* out);
// The same into memory the caller provides, with the conversions of older streams.
int32_t ReadDictRecordMem(const int32_t* recordKey, void* record);
