#pragma once

#include <vector>

// How the main window presents the page, as one state with one table of its changes. No GTK
// types: the window carries out the actions the table gives, the unit tests check the table alone.
namespace widgets {

// What the window shows. A new way of showing the film is one more value here and one more case
// in Next().
enum class View {
  Normal,      // the window with its menu and toolbar
  FullScreen,  // the page's full screen over the whole screen
  Small,       // the film's box alone in a small window above the others
};

struct Presentation {
  View view = View::Normal;
  bool hidden = false;  // the boss key has the window off the screen
  // The page's own full screen, which the full-screen and small views stand for, has ended behind
  // the boss key: it is taken back when the window is shown.
  bool page_out = false;
  // Hiding a full screen makes the page leave it, and a busy page may tell so only after the window
  // is back: the next exit of the page's, within a wait, is that one and not the user's.
  bool exit_due = false;
  bool operator==(const Presentation&) const = default;
};

enum class PresentationEvent {
  PageEnteredFullScreen,  // the page went full screen (not for the small window)
  PageEnteredSmall,       // the page put the film's box full screen for the small window
  PageExited,             // the page left its full screen of its own accord (its button, a script)
  SmallWindowKey,         // Ctrl+F2 or the context menu's item: into the small window or out of it
  Escape,
  F11,
  FrameClosed,  // the window's close button, Alt+F4
  BossKey,
  Navigated,  // another page: the film is gone
  Crashed,    // the page's process ended: the film is gone
  ExitWaitOver,
};

enum class PresentationAction {
  AskForSmall,            // ask the page to put its film's box full screen (it answers PageEnteredSmall)
  NotePlace,              // the window's place and size out of full screen, for the way back
  EnterWindowFullScreen,  // the window full screen, menu and toolbar out of sight
  LeaveWindowFullScreen,  // out of full screen at the noted place and size, menu and toolbar back
  ExitPageFullScreen,     // the page out of its full screen, as its own button would
  Shrink,                 // the window small, on top, without menu and toolbar
  Unshrink,               // the window as it was before Shrink: place, size, layering, menu, toolbar
  ExitPageSmall,          // the page out of the small window's full screen; forgets the request
  Hide,                   // off the screen and the taskbar, muted, the page's full screen noted
  ShowNormal,             // back on the screen as the window
  ShowFullScreen,         // back at the noted place, then full screen again with the page's full screen
  ShowSmall,              // back small where it was
  ResumePage,             // once shown, the page's full screen taken back as noted at Hide
  AwaitPageExit,          // start the wait that ends in ExitWaitOver
  StopAwaitingPageExit,
  AskToClose,  // the close question
};

struct PresentationStep {
  Presentation next;
  std::vector<PresentationAction> actions;  // in the order they are carried out
  bool handled = false;                     // a key the window took: the page does not see it
};

// The one table of the presentation's changes.
PresentationStep Next(const Presentation& now, PresentationEvent event);

}  // namespace widgets
