// The parts of the literal-arguments test, one translation unit per class.
#pragma once

class QOBCommand;

/// Counts a failed expectation and prints `what`.
void Expect(bool ok, const char* what);
extern int failures;

void Frame(QOBCommand* father);
void PushButton(QOBCommand* father);
void Control(QOBCommand* father);
void Notifications();
