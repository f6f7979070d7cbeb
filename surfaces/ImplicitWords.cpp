/*
 * Installs and removes nothing: both functions have empty bodies.
 */
#include "surfaces/ImplicitWords.h"

void InstallImplicitWords() {}
void RemoveImplicitWords() {}
