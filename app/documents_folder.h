#pragma once
// Where the file dialogs of the program's exports and recordings open: the
// operator's documents folder, or the home folder when there is none; never
// the working folder, which is the program's own.

#include <QString>

QString DocumentsFolder();
