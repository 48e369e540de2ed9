#include "widgets/presentation.h"

namespace widgets {

namespace {

using A = PresentationAction;
using E = PresentationEvent;

PresentationStep Stay(const Presentation& now, std::vector<A> actions = {}, bool handled = false) {
  return {now, std::move(actions), handled};
}

PresentationStep To(View view, bool hidden, std::vector<A> actions, bool handled = false) {
  return {{view, hidden, false, false}, std::move(actions), handled};
}

// What takes the window from a view back to the normal window, when the page's full screen is over.
std::vector<A> WayBack(View view) {
  switch (view) {
    case View::FullScreen:
      return {A::LeaveWindowFullScreen};
    case View::Small:
      return {A::ExitPageSmall, A::Unshrink};
    case View::Normal:
      break;
  }
  return {};
}

// The same, when it is the user who leaves: the page is told as well, and the window does not wait
// for its answer (a page that does not answer must not keep the window).
std::vector<A> UserWayBack(const Presentation& now) {
  std::vector<A> actions;
  if (now.exit_due) actions.push_back(A::StopAwaitingPageExit);
  if (now.view == View::FullScreen) actions.push_back(A::ExitPageFullScreen);
  for (A action : WayBack(now.view)) actions.push_back(action);
  return actions;
}

PresentationStep BossKey(const Presentation& now) {
  Presentation next = now;
  next.hidden = !now.hidden;
  if (next.hidden) {
    next.page_out = false;
    next.exit_due = now.view == View::FullScreen;
    std::vector<A> actions;
    if (now.exit_due) actions.push_back(A::StopAwaitingPageExit);
    actions.push_back(A::Hide);
    return {next, actions, true};
  }
  std::vector<A> actions;
  switch (now.view) {
    case View::Normal:
      actions = {A::ShowNormal};
      break;
    case View::FullScreen:
      // The page may still be full screen (its exit yet to come): it goes back once that is through.
      actions = {A::ShowFullScreen, A::ResumePage};
      if (now.exit_due) actions.push_back(A::AwaitPageExit);
      break;
    case View::Small:
      // Hiding the small window ends nothing; only an exit that came meanwhile is undone.
      actions = {A::ShowSmall};
      if (now.page_out) actions.push_back(A::ResumePage);
      break;
  }
  next.page_out = false;
  return {next, actions, true};
}

PresentationStep FromNormal(const Presentation& now, E event) {
  switch (event) {
    case E::PageEnteredFullScreen:
      // A small window asked for meanwhile is called off: the page's answer would come as full screen.
      return To(View::FullScreen, now.hidden, {A::ExitPageSmall, A::NotePlace, A::EnterWindowFullScreen});
    case E::PageEnteredSmall:
      // Asked for before the boss key hid the window, the small window comes with it.
      return To(View::Small, now.hidden, {A::Shrink});
    case E::SmallWindowKey:
      return Stay(now, now.hidden ? std::vector<A>{} : std::vector<A>{A::AskForSmall}, true);
    case E::FrameClosed:
      return Stay(now, {A::AskToClose}, true);
    default:
      return Stay(now);
  }
}

PresentationStep FromFullScreen(const Presentation& now, E event) {
  switch (event) {
    case E::Escape:
    case E::F11:
      if (now.hidden) return Stay(now);
      return To(View::Normal, false, UserWayBack(now), true);
    case E::PageExited: {
      if (now.exit_due) {
        Presentation next = now;
        next.exit_due = false;
        next.page_out = now.hidden;
        return Stay(next, now.hidden ? std::vector<A>{} : std::vector<A>{A::StopAwaitingPageExit});
      }
      if (now.hidden) {
        Presentation next = now;
        next.page_out = true;
        return Stay(next);
      }
      return To(View::Normal, false, WayBack(View::FullScreen));
    }
    case E::ExitWaitOver: {
      Presentation next = now;
      next.exit_due = false;
      return Stay(next);
    }
    case E::FrameClosed:
      return Stay(now, {A::AskToClose}, true);
    case E::SmallWindowKey:
      return Stay(now, {}, true);
    default:
      return Stay(now);
  }
}

PresentationStep FromSmall(const Presentation& now, E event) {
  switch (event) {
    case E::Escape:
    case E::SmallWindowKey:
    case E::FrameClosed:
      if (now.hidden) return Stay(now, {}, event != E::Escape);
      return To(View::Normal, false, UserWayBack(now), true);
    case E::PageExited:
      if (now.hidden) {
        Presentation next = now;
        next.page_out = true;
        return Stay(next);
      }
      return To(View::Normal, false, WayBack(View::Small));
    case E::PageEnteredFullScreen:
      // Not the small window's (that one the page's side takes): the page's full screen from the
      // window's own place, so that leaving it gives the normal window back, not the small one.
      return To(View::FullScreen, now.hidden,
                {A::ExitPageSmall, A::NotePlace, A::Unshrink, A::EnterWindowFullScreen});
    default:
      return Stay(now);
  }
}

}  // namespace

PresentationStep Next(const Presentation& now, PresentationEvent event) {
  if (event == E::BossKey) return BossKey(now);
  // The film is gone with its page: whatever showed it ends, hidden or not, and the window comes
  // back from the boss key as the window.
  if (event == E::Navigated || event == E::Crashed) {
    std::vector<A> actions;
    if (now.exit_due) actions.push_back(A::StopAwaitingPageExit);
    for (A action : WayBack(now.view)) actions.push_back(action);
    return To(View::Normal, now.hidden, actions);
  }
  switch (now.view) {
    case View::Normal:
      return FromNormal(now, event);
    case View::FullScreen:
      return FromFullScreen(now, event);
    case View::Small:
      return FromSmall(now, event);
  }
  return Stay(now);
}

}  // namespace widgets
