#pragma once
// The interface words of the status line and the about box: SetUrgentHelp and
// ScrollCredits.

void BindStatusWords();
void UnbindStatusWords();
