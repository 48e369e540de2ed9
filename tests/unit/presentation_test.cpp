// The presentation's table, carried out on a model of the window and the page: after any run of
// events the window shows what its state says (full screen, small, on top, mapped, its menu, its
// place), the page is out of its full screen whenever the window is back as the window, and the
// sequences users reported come back right.
#include "widgets/presentation.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

using widgets::Next;
using widgets::Presentation;
using widgets::View;
using A = widgets::PresentationAction;
using E = widgets::PresentationEvent;

constexpr std::array kEvents = {
    E::PageEnteredFullScreen, E::PageEnteredSmall, E::PageExited, E::SmallWindowKey, E::Escape,      E::F11,
    E::FrameClosed,           E::BossKey,          E::Navigated,  E::Crashed,        E::ExitWaitOver};

const char* Name(E event) {
  constexpr const char* names[] = {
      "page full screen", "page small", "page exit", "Ctrl+F2", "Esc",      "F11",
      "frame close",      "boss key",   "navigate",  "crash",   "wait over"};
  return names[int(event)];
}

enum class Place { Normal, Small, Screen };

// What a person sees of the window and what the page holds, moved only by the table's actions.
struct Model {
  bool mapped = true;
  bool full_screen = false;  // the window manager's full screen
  bool small = false;        // the small window's frame
  bool menu = true;          // menu bar and toolbar
  bool on_top = false;
  Place place = Place::Normal;
  Place noted = Place::Normal;  // NotePlace
  bool page_full = false;       // the page's own full screen
  bool page_small = false;      // the page's side of the small window holds a request
  bool small_asked = false;
  bool resume_asked = false;
  bool waiting = false;
  int close_questions = 0;

  void Carry(A action) {
    switch (action) {
      case A::AskForSmall:
        small_asked = true;
        break;
      case A::NotePlace:
        noted = small ? Place::Normal : place;
        break;
      case A::EnterWindowFullScreen:
        full_screen = true;
        menu = false;
        place = Place::Screen;
        break;
      case A::LeaveWindowFullScreen:
        full_screen = false;
        menu = true;
        place = noted;
        break;
      case A::ExitPageFullScreen:
        page_full = false;
        break;
      case A::Shrink:
        small = true;
        menu = false;
        on_top = true;
        place = Place::Small;
        break;
      case A::Unshrink:
        small = false;
        menu = true;
        on_top = false;
        place = Place::Normal;
        break;
      case A::ExitPageSmall:
        if (page_small) page_full = false;
        page_small = small_asked = false;
        break;
      case A::Hide:
        // Withdrawing the window ends the page's full screen, sooner or later (here: at once).
        mapped = false;
        if (full_screen) page_full = false;
        break;
      case A::ShowNormal:
      case A::ShowSmall:
        mapped = true;
        break;
      case A::ShowFullScreen:
        mapped = true;
        break;
      case A::ResumePage:
        resume_asked = true;
        page_full = true;
        break;
      case A::AwaitPageExit:
        waiting = true;
        break;
      case A::StopAwaitingPageExit:
        waiting = false;
        break;
      case A::AskToClose:
        ++close_questions;
        break;
    }
  }

  // Whether the event can come now: the keys and the frame need a window on the screen, the page
  // puts a box full screen for the small window only when asked (and a full screen asked for while
  // it holds one is the small window's too), the wait ends only when it runs.
  bool Possible(E event) const {
    switch (event) {
      case E::Escape:
      case E::F11:
      case E::SmallWindowKey:
      case E::FrameClosed:
        return mapped;
      case E::PageEnteredSmall:
        return small_asked && !page_small;
      case E::PageEnteredFullScreen:
        return mapped && !page_small && !page_full;
      case E::ExitWaitOver:
        return waiting;
      default:
        return true;
    }
  }

  // What the page and the window manager do on their own at an event, before the window hears it.
  void Before(E event) {
    switch (event) {
      case E::PageEnteredFullScreen:
        page_full = true;
        break;
      case E::PageEnteredSmall:
        page_full = page_small = true;
        break;
      case E::PageExited:
        page_full = false;
        break;
      case E::Navigated:
      case E::Crashed:
        page_full = page_small = small_asked = false;
        break;
      case E::ExitWaitOver:
        waiting = false;
        break;
      default:
        break;
    }
  }
};

struct Trial {
  Presentation state;
  Model model;
  std::string trail;

  // Steps only where the event can come; false where it cannot.
  bool Try(E event) {
    if (!model.Possible(event)) return false;
    Step(event);
    return true;
  }

  bool Step(E event) {
    trail += std::string(" → ") + Name(event);
    model.Before(event);
    const auto step = Next(state, event);
    state = step.next;
    for (A action : step.actions) model.Carry(action);
    return step.handled;
  }
};

// What the window must look like in each state, whatever led there.
void ExpectShows(const Trial& run) {
  SCOPED_TRACE(run.trail);
  const Presentation& s = run.state;
  const Model& m = run.model;
  EXPECT_EQ(m.mapped, !s.hidden);
  switch (s.view) {
    case View::Normal:
      EXPECT_FALSE(m.full_screen);
      EXPECT_FALSE(m.small);
      EXPECT_FALSE(m.on_top);
      EXPECT_TRUE(m.menu);
      EXPECT_EQ(m.place, Place::Normal);
      EXPECT_FALSE(m.page_small) << "the page's side still holds the small window";
      EXPECT_FALSE(m.waiting);
      EXPECT_FALSE(s.page_out || s.exit_due);
      break;
    case View::FullScreen:
      EXPECT_TRUE(m.full_screen);
      EXPECT_FALSE(m.small);
      EXPECT_FALSE(m.menu);
      EXPECT_EQ(m.noted, Place::Normal) << "leaving would not give the window's own place back";
      EXPECT_FALSE(m.page_small);
      break;
    case View::Small:
      EXPECT_TRUE(m.small);
      EXPECT_FALSE(m.full_screen);
      EXPECT_FALSE(m.menu);
      EXPECT_TRUE(m.on_top);
      EXPECT_EQ(m.place, Place::Small);
      EXPECT_FALSE(s.exit_due);
      break;
  }
}

std::vector<Trial> Starts() {
  std::vector<Trial> starts;
  for (const auto& events : std::vector<std::vector<E>>{
           {},
           {E::PageEnteredFullScreen},
           {E::SmallWindowKey, E::PageEnteredSmall},
           {E::BossKey},
           {E::PageEnteredFullScreen, E::BossKey},
           {E::SmallWindowKey, E::PageEnteredSmall, E::BossKey},
       }) {
    Trial run;
    for (E event : events) run.Step(event);
    starts.push_back(run);
  }
  return starts;
}

// Every state (as the events reach it) and every event after it, then every second event too: the
// window never drifts from its state.
TEST(PresentationTest, EveryStateAndEveryEventKeepTheWindowAsItsStateSays) {
  for (const Trial& start : Starts()) {
    ExpectShows(start);
    for (E first : kEvents)
      for (E second : kEvents)
        for (E third : kEvents) {
          Trial run = start;
          if (!run.Try(first)) continue;
          ExpectShows(run);
          if (!run.Try(second)) continue;
          ExpectShows(run);
          if (!run.Try(third)) continue;
          ExpectShows(run);
          if (HasFailure()) return;
        }
  }
}

TEST(PresentationTest, ThePageGoneBehindTheBossKeyBringsTheWindowBackAsTheWindow) {
  for (E gone : {E::Navigated, E::Crashed}) {
    for (const std::vector<E>& into :
         std::vector<std::vector<E>>{{E::SmallWindowKey, E::PageEnteredSmall}, {E::PageEnteredFullScreen}}) {
      Trial run;
      for (E event : into) run.Step(event);
      run.Step(E::BossKey);
      run.Step(gone);
      run.Step(E::BossKey);
      SCOPED_TRACE(run.trail);
      EXPECT_EQ(run.state, Presentation{}) << "not back as the normal window";
      EXPECT_FALSE(run.model.resume_asked) << "the new page was put in full screen";
      // The new page's own full screen, then Esc: the window at its place again.
      run.Step(E::PageEnteredFullScreen);
      EXPECT_EQ(run.state.view, View::FullScreen);
      EXPECT_EQ(run.model.noted, Place::Normal);
      EXPECT_TRUE(run.Step(E::Escape));
      EXPECT_EQ(run.state, Presentation{});
      EXPECT_FALSE(run.model.page_full);
      ExpectShows(run);
    }
  }
}

TEST(PresentationTest, TheBossKeyBringsFullScreenAndSmallBackWithThePagesFullScreen) {
  struct Case {
    const char* what;
    std::vector<E> events;
    View view;
    bool resumed;
  } cases[] = {
      {"full screen: the hiding's exit comes while hidden",
       {E::PageEnteredFullScreen, E::BossKey, E::PageExited, E::BossKey},
       View::FullScreen,
       true},
      // A busy page tells of the hiding's exit once the window is back: not the user's way out.
      {"full screen: the hiding's exit comes late",
       {E::PageEnteredFullScreen, E::BossKey, E::BossKey, E::PageExited},
       View::FullScreen,
       true},
      {"full screen: an exit after the wait is the user's",
       {E::PageEnteredFullScreen, E::BossKey, E::BossKey, E::ExitWaitOver, E::PageExited},
       View::Normal,
       true},
      {"full screen: the exit after the late one is the user's",
       {E::PageEnteredFullScreen, E::BossKey, E::BossKey, E::PageExited, E::PageExited},
       View::Normal,
       true},
      {"small: nothing ended behind the boss key",
       {E::SmallWindowKey, E::PageEnteredSmall, E::BossKey, E::BossKey},
       View::Small,
       false},
      {"small: the page left while hidden, and goes back",
       {E::SmallWindowKey, E::PageEnteredSmall, E::BossKey, E::PageExited, E::BossKey},
       View::Small,
       true},
      {"small asked for, then hidden before the page answered",
       {E::SmallWindowKey, E::BossKey, E::PageEnteredSmall, E::BossKey},
       View::Small,
       false},
  };
  for (const Case& c : cases) {
    Trial run;
    for (E event : c.events) run.Step(event);
    SCOPED_TRACE(c.what + run.trail);
    EXPECT_EQ(run.state.view, c.view);
    EXPECT_FALSE(run.state.hidden);
    EXPECT_EQ(run.model.resume_asked, c.resumed);
    ExpectShows(run);
  }
}

TEST(PresentationTest, TheUsersWaysOutTellThePageAndTheKeysAreTakenOnlyWhereTheyAct) {
  struct Case {
    const char* what;
    std::vector<E> into;
    E key;
    bool handled;
    View after;
  } cases[] = {
      {"Esc in the window is the page's", {}, E::Escape, false, View::Normal},
      {"F11 in the window is the page's", {}, E::F11, false, View::Normal},
      {"Ctrl+F2 in the window asks for the small window", {}, E::SmallWindowKey, true, View::Normal},
      {"Esc leaves full screen", {E::PageEnteredFullScreen}, E::Escape, true, View::Normal},
      {"F11 leaves full screen", {E::PageEnteredFullScreen}, E::F11, true, View::Normal},
      {"Ctrl+F2 in full screen does nothing",
       {E::PageEnteredFullScreen},
       E::SmallWindowKey,
       true,
       View::FullScreen},
      {"Esc leaves the small window",
       {E::SmallWindowKey, E::PageEnteredSmall},
       E::Escape,
       true,
       View::Normal},
      {"Ctrl+F2 leaves the small window",
       {E::SmallWindowKey, E::PageEnteredSmall},
       E::SmallWindowKey,
       true,
       View::Normal},
      {"the frame's close leaves the small window",
       {E::SmallWindowKey, E::PageEnteredSmall},
       E::FrameClosed,
       true,
       View::Normal},
      {"F11 in the small window is the page's",
       {E::SmallWindowKey, E::PageEnteredSmall},
       E::F11,
       false,
       View::Small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trial run;
    for (E event : c.into) run.Step(event);
    EXPECT_EQ(run.Step(c.key), c.handled);
    EXPECT_EQ(run.state.view, c.after);
    if (c.into.empty()) {
      EXPECT_EQ(run.model.small_asked, c.key == E::SmallWindowKey);
    }
    if (c.after == View::Normal) {
      EXPECT_FALSE(run.model.page_full) << "the page is left in full screen";
    }
    EXPECT_EQ(run.model.close_questions, 0) << "the small window's close ended the program";
    ExpectShows(run);
  }
  Trial run;
  EXPECT_TRUE(run.Step(E::FrameClosed));
  EXPECT_EQ(run.model.close_questions, 1) << "the window's close asks";
}

}  // namespace
