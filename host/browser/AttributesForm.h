// The export's attributes dialog as a form in the player's page
// (player/web/attributes-form.js): the page shows what OpenEvent() holds
// and sends each of the user's actions, which Act() applies to the
// exporter::AttributesEditor the way the desktop dialog's buttons do, and
// answers with the form's new state. The item selection dialog is part of
// the page's form: an added binding names its item by its place in the
// rubricator tree, in document order.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "AttributesEditor.h"
#include "BrowserWindow.h"

namespace tavrin::browser {

class AttributesForm {
public:
  AttributesForm(exporter::AttributesEditor &editor, WindowDialogs &dialogs, std::u16string applicationTitle);

  // The event that opens the form: {"t": "form", captions and labels,
  // "title", "description", "author", the binding list ("lines", "index",
  // "deleteEnabled") and "tree" (the rubricator's items in document order,
  // each {"depth", "text"})}.
  nlohmann::json OpenEvent() const;
  // One action of the user: {"do": "add" | "delete" | "select" | "ok" |
  // "cancel", "node": the chosen item (add), "index": the list's line
  // (select), and the texts "title", "description", "author" as they are
  // now}. Answers the binding list and "done" once the form has closed.
  nlohmann::json Act(const nlohmann::json &action);

  bool Done() const { return done_; }
  bool Accepted() const { return accepted_; }

private:
  nlohmann::json State() const;

  exporter::AttributesEditor &editor_;
  WindowDialogs &dialogs_;
  std::u16string applicationTitle_;
  bool done_ = false;
  bool accepted_ = false;
};

} // namespace tavrin::browser
