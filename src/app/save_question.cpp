/*
 * Shows native save dialogs without blocking and hands each result to its callback. Ask() puts a
 * dialog and its callback in open_, and the response signal leads to Answered(), which takes the
 * entry out again. CloseAll() answers what is left with an empty path, while the destructor only
 * hides the dialogs.
 */
#include "app/save_question.h"

#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/dialog.h>

namespace app {

GtkSaveQuestion::~GtkSaveQuestion() {
  for (Open& question : open_) question.chooser->hide();
}

void GtkSaveQuestion::Ask(Gtk::Window* owner, const std::string& suggested_name, Answer answer) {
  auto chooser = Gtk::FileChooserNative::create("保存文件", Gtk::FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  if (owner) chooser->set_transient_for(*owner);
  chooser->set_modal(true);
  chooser->set_do_overwrite_confirmation(true);
  std::string folder = Glib::get_user_special_dir(Glib::USER_DIRECTORY_DOWNLOAD);
  if (folder.empty()) folder = Glib::get_home_dir();
  chooser->set_current_folder(folder);
  chooser->set_current_name(suggested_name);
  // A list, because the handler keeps this iterator while other questions come and go.
  const auto question = open_.insert(open_.end(), Open{chooser, std::move(answer)});
  chooser->signal_response().connect([this, question](int response) { Answered(question, response); });
  chooser->show();
}

void GtkSaveQuestion::Answered(std::list<Open>::iterator question, int response) {
  std::filesystem::path file;
  if (response == Gtk::RESPONSE_ACCEPT) file = question->chooser->get_filename();
  Answer answer = std::move(question->answer);
  // The chooser is still inside its own signal: it goes once that has returned.
  Glib::signal_idle().connect_once([chooser = question->chooser] {});
  // Erased before the callback runs, so a callback that calls Ask() or CloseAll() no longer meets
  // this question.
  open_.erase(question);
  if (answer) answer(file);
}

void GtkSaveQuestion::CloseAll() {
  std::list<Open> closing;
  // Swapped out first: a callback may call Ask(), which then adds to open_ and not to the list
  // being walked.
  closing.swap(open_);
  for (Open& question : closing) {
    question.chooser->hide();
    if (question.answer) question.answer({});
  }
}

}  // namespace app
