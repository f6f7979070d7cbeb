#pragma once
// The application object: the top of the chain of command and the owner of the main
// loop. It keeps the idle chores (run at every idle pass) and the urgent chores (run
// once before the next message, then deleted), runs the loop and handles the
// commands every application has. PModlApp is the program's own class below it.

#include <cstdint>

#include "app/Bureaucr.h"
#include "app/CommandLineParser.h"

class CCollection;
class CList;
class Chore;

inline constexpr TypeTag kTagApplicat = MakeTag("APPG");
// The capacity of the undo journal the application makes.
inline constexpr int16_t kAppJournalCapacity = 10;
inline constexpr int32_t kPanelStackCapacity = 16;
inline constexpr int32_t kPrintSetupRecordSize = 66;
// Idle passes between two yields of the processor.
inline constexpr int32_t kIdlePassesPerYield = 5;

// What one pass of the main loop did.
enum class LoopPass : int32_t {
  kMessage,  // a message was taken (and dispatched, unless a filter took it)
  kIdle,     // the queue was empty: an idle pass ran
  kQuit,     // the quit message was taken: the loop ends with its code
  kStopped,  // an error survived its report, or the application is not running
};

class Applicat : public Bureaucr {
 public:
  Applicat() = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  // Deletes the chores and their lists, the shared-variable table and the journal.
  void Delete() override;

  void HandleCommand(int32_t command) override;
  void HandleRequest(int32_t a, int32_t b, int32_t c) override;
  void UpdateMenuGroup(int32_t group) override;

  virtual void StartUp(const char* commandLine, int32_t showCode);
  // Runs passes until the quit message or a persistent error; answers the exit code
  // (the quit message's 16-bit code, 0 after an error, 1 when not running).
  virtual int32_t RunLoop();
  virtual void ShutDown();
  virtual void IdlePass();
  virtual void DoUrgentChores();

  // One pass of the loop; for kQuit and kStopped *exitCode holds RunLoop's answer.
  LoopPass RunLoopPass(int32_t* exitCode);
  // Passes until the first idle pass, the quit message, a stop, or `limit` passes:
  // how tests and batch runs drive the loop. Answers the last pass's result.
  LoopPass RunUntilIdle(int32_t* exitCode, int32_t limit = 100000);

  CList* idleChores = nullptr;
  CCollection* urgentChores = nullptr;
  int32_t running = 0;
  int32_t urgentPending = 0;
  int32_t replaceableStart = 0;
  CObject* classFactory = nullptr;
  int32_t classRegistration = 0;
  int32_t oleStarted = 0;
  int32_t oleUsable = 0;
  int32_t unattended = 0;
  CommandLineParser commandLine;
};

// The published application object, null when none.
Applicat* GetApplicat();

void AppAddIdleChore(Chore* chore);
void AppRemoveIdleChore(Chore* chore);
void AppQueueUrgentChore(Chore* chore);
int32_t GetReplaceableStart();
// The Open command: asks for a document file and opens it (the untouched start
// document is closed first).
void AppOpenCommand();
void SetReplaceableStart();
void ClearReplaceableStart();
int32_t AppIsEmbedding();
// 1 while the program runs a job without a person to answer: the turnkey job or a
// print from the command line. Such a run asks no questions.
int32_t AppRunsUnattended();

// The print-setup record (zeroed at start-up).
uint8_t* AppPrintSetupRecord();
// How often the idle passes yielded the processor, and the passes since the last
// yield (for tests of the loop's rhythm).
int32_t GetIdleYieldCount();
int32_t GetIdlePassCounter();
// Forgets the loop's module state (start of a test).
void ResetAppLoopState();
