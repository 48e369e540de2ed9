// Nothing dropped on the window replaces the portal's page: WebKit makes its view a drop target
// for files and addresses of its own accord, and the window must undo that.
#include <gtest/gtest.h>

#include "gui_fixture.h"

namespace {

using testing_support::GuiTest;
using testing_support::RunUntil;

// Whether a widget or any widget inside it takes drops.
bool TakesDrops(Gtk::Widget& widget) {
  // GTK's own windows are drop sites with no type at all (to follow a drag's motion); a widget
  // takes drops when it names a type it accepts.
  if (GtkTargetList* targets = gtk_drag_dest_get_target_list(widget.gobj())) {
    gint count = 0;
    gtk_target_table_free(gtk_target_table_new_from_list(targets, &count), count);
    if (count > 0) {
      ADD_FAILURE() << widget.get_name() << " takes drops";
      return true;
    }
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
    for (Gtk::Widget* child : container->get_children())
      if (TakesDrops(*child)) return true;
  return false;
}

class DropTest : public GuiTest {};

TEST_F(DropTest, NoComponentTakesDrops) {
  auto form = MakeForm(Services("about:blank"));
  form->show();
  ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
  EXPECT_FALSE(TakesDrops(form->WebBrowser1.widget())) << "the web view still takes drops";
  EXPECT_FALSE(TakesDrops(*form)) << "a component of the window takes drops";
}

}  // namespace
