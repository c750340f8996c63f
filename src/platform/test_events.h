// Test events: when the environment variable FACETOR_TEST_EVENTS names a file, the viewer
// appends one line to it for each thing below, written whole and at once (one write per
// line, the file opened for appending); unset, a report costs one test of a flag.
//
// A line is a word naming the event, then its fields, one blank between them; a field
// that may hold blanks (a path, a caption, a label) is the last one and runs to the line
// end. Rectangles are X Y WIDTH HEIGHT in the main window's coordinates; window ids are
// X window ids in decimal.
//   area X Y W H                the drawing area       } written just before "mapped"
//   menubar X Y W H             the menu bar           }
//   button ID X Y W H TOOLTIP   each toolbar button    }
//   mapped WINDOW W H           the main window is on the screen, W by H
//   frame N                     frame N (from 1) is drawn and on the screen
//   drawn proxy|model           the frame being drawn shows the model's simplified copy,
//                               or the model itself (written before its "frame")
//   delayed frame               a frame asked for after a delay is asked for now
//   released spinning|still     the left button was let go: the model spins, or stays
//   wheel NOTCHES               the mouse wheel over the drawing area (negative: away
//                               from the user)
//   status PART TEXT            status part 0 or 1 now shows TEXT (may be empty)
//   command ID LABEL            a menu item or toolbar button was chosen
//   menu opened                 a menu of the menu bar is on the screen
//   menu closed                 it is gone (before the command it chose, if any)
//   dialog shown WINDOW CAPTION a message box or toolkit dialog is on the screen
//   dialog asked CAPTION        the desktop's file dialog was asked for (its window is
//                               not the program's own: find it by its title)
//   dialog closed CAPTION       the box or dialog is gone
//   loaded MESHES POLYGONS VERTICES PATH   a model was read and is shown
//   refused PATH                a model was refused (its message follows)
//   settings written PATH       the settings file was written
//   recent written PATH         the recent-files list was rewritten
//   exit STATUS                 the program ends with this status
//   key Page_Down|Page_Up       one of the keys that step through the folder's files
//   watching FILES PATH         the open model and its companions (FILES in all) are
//                               watched for changes
//   reloading PATH              a change of them starts reading the model again
//   reading ahead PATH          the next file of the folder is read on a worker
//   step read ahead PATH        a step takes the file read ahead
//   passed PATH                 a step passes a file that was refused
//   pose N COUNT                the model's frames show frame N (from 1) of COUNT
//   playing on|off              its frames play, or stop playing
#pragma once

namespace facetor {

// True when FACETOR_TEST_EVENTS names a file that could be opened.
bool testEventsOn();

// Appends one event line (printf-style, without the line end) when test events are on.
void testEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace facetor
