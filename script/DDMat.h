/*
 * Declares a dictionary entry that adds a matrix shape to DDEntry and streams it as class data.
 */
#pragma once
// A matrix field: its rows and columns.

#include <cstdint>

#include "script/DDEntry.h"

inline constexpr TypeTag kTagDDMat = MakeTag("DMAT");

class DDMat : public DDEntry {
 public:
  DDMat() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  int32_t DefaultKind() const override;
  void SetupClassData() override;
  int32_t WriteClassData() override;
  int32_t ReadClassData() override;

  int32_t GetRows() const { return rows; }
  void SetRows(int32_t v) { rows = v; }
  int32_t GetColumns() const { return columns; }
  void SetColumns(int32_t v) { columns = v; }

  // These defaults repeat what SetupClassData sets, so both places must change together.
  int32_t rows = 4;
  int32_t columns = 4;
};
