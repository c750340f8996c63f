// The one way a session opens a model: from the command line, Open, a Recent entry or
// a drop. Strips the quotes, records the recent entry, loads and swaps the model in.
#pragma once

#include <string>

#include "formats/registry.h"
#include "shell/shell.h"

namespace facetor {

// Removes surrounding double quotes in place: when the path starts with one, the text
// up to the next quote (or the end) is kept.
void stripQuotes(std::string& path);

// Puts a whole loaded model in place of the shell's: scene, extent and scale together,
// the model shown, and the drawing told that the geometry changed. A model that the
// load's plain view would cut is framed for the drawing area.
void swapInModel(Shell& shell, LoadedModel&& model);

// The first half of every open: strips the quotes from path and records it at the top
// of the recent list unless skipRecent (the shell's recent file is rewritten). A rewrite
// that fails leaves its status text in recentWriteFault.
void recordOpen(Shell& shell, std::string& path, bool skipRecent);

// Shows a failed rewrite of the recent list in status part 0, once.
void showRecentWriteFault(Shell& shell);

// A config file at path whose write failed with the system's error number (0 when it
// gave none): the box's "File, PATH, cannot be written: REASON." and the status bar's
// "Could not write NAME: REASON".
std::string cannotWriteText(const std::string& path, int error);
std::string couldNotWriteStatus(const std::string& path, int error);

// The second half, once the file is read: swaps the model in, or puts the refusal's
// text in error and leaves the shell's model and view untouched; false for a refusal.
bool takeLoad(Shell& shell, const std::string& path, ModelLoad&& load, std::string& error);

// Opens a model as every open does: strips the quotes from path, records it at the top
// of the recent list unless skipRecent (the shell's recent file is rewritten), loads it
// and swaps it in. On refusal the shell's model and view are untouched and error holds
// the message.
bool openModelFile(Shell& shell, std::string& path, bool skipRecent, std::string& error);

}  // namespace facetor
