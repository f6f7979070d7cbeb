#pragma once
// Mailboxes of the render folder and the messages the master and the nodes exchange.
// A mailbox is a text file of message lines, oldest first: senders append under the
// file's exclusive open, the receiver takes the first line and puts the rest back
// through the safe save while it still holds the file, so no message is lost to a
// sender that comes in between.

#include <string>

#include "netrender/RenderNode.h"

std::string InboxPath(const RenderNode& node, const char* mailboxName);
std::string OutboxPath(const RenderNode& node, const char* mailboxName);

ResultCode CreateMasterMailboxes(RenderNode& node);
ResultCode CreateNodeMailboxes(RenderNode& node, const NodeRecord& record);
ResultCode DeleteNodeMailboxes(RenderNode& node, const char* mailboxName);
bool InboxHasMail(const RenderNode& node, const char* mailboxName);
bool MasterInboxHasMail(const RenderNode& node);
bool OutboxHasMail(const RenderNode& node, const NodeRecord& record);

ResultCode SendToNode(RenderNode& node, const NodeRecord& record, const std::string& message);
ResultCode SendToMaster(RenderNode& node, const char* mailboxName, const std::string& message);
ResultCode SendAssignment(RenderNode& node, const NodeRecord& record, const NetMessage& assignment);

std::string SetAssignText(const NodeRecord& record);
std::string SetAcceptText(const RenderNode& node, const NetMessage& assignment);
std::string SetCompletedText(const RenderNode& node, const NetMessage& assignment);
std::string SetCancelText(const NetMessage& assignment);
std::string SetErrorText(const NetMessage& assignment, ResultCode code);
std::string SetStatusRequestText();
std::string SetStatusReplyText(const char* word);
std::string SetStoppingText(const NodeRecord& record);

ResultCode TakeFromInbox(RenderNode& node, const char* mailboxName, OwnedString& message);
ResultCode PeekInbox(RenderNode& node, const char* mailboxName, OwnedString& message);
ResultCode TakeFromMasterInbox(RenderNode& node, OwnedString& message);
ResultCode TakeFromOutbox(RenderNode& node, const NodeRecord& record, OwnedString& message);
// The record after an "Assign task" line. A record cut short is taken out of the
// inbox and reported (never rendered).
ResultCode TakeAssignment(RenderNode& node, const char* mailboxName, NetMessage& assignment);

bool IsAssignTask(const OwnedString& message);
bool IsCancel(const OwnedString& message);
// A "Cancel" for exactly this assignment (job and tasks), not another of the node.
bool IsCancelFor(const OwnedString& message, const NetMessage& assignment);
bool IsStatusRequest(const OwnedString& message);
bool ParseError(const OwnedString& message, ResultCode* code);
bool ParseErrorFor(const OwnedString& message, const NetMessage& assignment, ResultCode* code);
bool ParseStatusReply(const OwnedString& message, std::string* word);
bool ParseStopping(const OwnedString& message, const NodeRecord& record);
bool ParseCompleted(const OwnedString& message, const RenderNode& node, const NetMessage& assignment);
bool ParseAccept(const OwnedString& message, const RenderNode& node, const NetMessage& assignment);
bool ParseQueueJob(const OwnedString& message, std::string* jobName);

// Node side: 8 when the job is not queued, 4 when a cancel for it waits in the
// inbox, else the result of sending the accept.
ResultCode AcceptAssignment(RenderNode& node, const NetMessage& assignment);
ResultCode SendCompleted(RenderNode& node, const NetMessage& assignment);
ResultCode SendCancelToMaster(RenderNode& node, const NetMessage& assignment);
ResultCode SendErrorToMaster(RenderNode& node, const NetMessage& assignment, ResultCode code);
ResultCode SendStoppingToMaster(RenderNode& node, const NodeRecord& record);
ResultCode SendStatusReply(RenderNode& node, const char* word);
ResultCode SendCancelToNode(RenderNode& node, const NodeRecord& record, const NetMessage& assignment);
ResultCode SendStatusRequest(RenderNode& node, const NodeRecord& record);
ResultCode SendStoppingToNode(RenderNode& node, const NodeRecord& record);

// Master side. Messages before the answer are consumed; the answer itself stays in
// the outbox when `keepAnswer` is set (taken once the lists that record it are saved).
bool WaitTaskResult(RenderNode& node, const NodeRecord& record, const NetMessage& assignment, ResultCode* code,
                    bool keepAnswer);
bool WaitStatusReply(RenderNode& node, const NodeRecord& record, std::string* word, int32_t* answer);
bool WaitAccept(RenderNode& node, const NodeRecord& record, const NetMessage& assignment);

// Takes every line equal to `line` out of the node's outbox (an answer that cannot
// belong to an assignment not yet sent).
void DropFromOutbox(RenderNode& node, const NodeRecord& record, const std::string& line);

std::string DescribeAssignment(const NetMessage& assignment);
