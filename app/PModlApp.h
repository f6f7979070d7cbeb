#pragma once
// The program's application class: StartUp wires every module in order, ShutDown
// stops them in exact reverse, and the idle pass runs the interface's "Idle" word.

#include "app/Applicat.h"

// The shared variables the application publishes.
inline constexpr const char kToolEntryName[] = "ToolEntry";
inline constexpr const char kRulerUnitsName[] = "RulerUnits";
inline constexpr const char kModalCompleteName[] = "ModalComplete";
inline constexpr int32_t kRulerUnitsSize = 256;
// Words of script space 2 (the global space of the interface's scripts).
inline constexpr int32_t kGlobalSpaceWords = 166000;

class PModlApp : public Applicat {
 public:
  PModlApp() = default;

  void HandleCommand(int32_t command) override;
  void UpdateMenuGroup(int32_t group) override;
  void StartUp(const char* commandLine, int32_t showCode) override;
  void ShutDown() override;
  void IdlePass() override;
};

// The values behind "ToolEntry", "RulerUnits" and "ModalComplete".
int32_t& ToolEntryValue();
char* RulerUnitsText();
int32_t& ModalCompleteValue();
// The Edit menu's model commands outside UI-edit mode, as the selection and the
// model allow (menu group 41).
void EnableModelEditCommands();
// Command 50 (Find): toggles the panel named by the global space's word "FindPanel".
void RunFindPanel();
