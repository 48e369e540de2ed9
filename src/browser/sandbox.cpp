#include <webkit2/webkit2.h>

#include "browser/browser.h"

namespace browser {

void EnableSandbox() {
  WebKitWebContext* context = webkit_web_context_get_default();
  // WebKit aborts the program when the setting changes after a web process exists, so a second
  // call, once the sandbox is on, leaves it alone.
  if (!webkit_web_context_get_sandbox_enabled(context)) webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace browser
