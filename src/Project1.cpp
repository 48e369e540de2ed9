// The program entry: the windows, the main loop, the orderly end.
#include <memory>

#include "Unit1.h"
#include "Unit3.h"
#include "app/application.h"
#include "app/skin.h"
#include "config.h"
#include "platform/display_loss.h"
#include "platform/program_folder.h"
#include "platform/web_data.h"

int main() {
  app::GtkDialogs dialogs;
  app::Application application(dialogs);
  // A sign-in on the portal outlives the program. A second copy started beside the first keeps its
  // site data in memory only, since WebKit's stores are not made to be shared by two processes.
  platform::FolderLock web_data_lock(platform::WebDataFolder());
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm3> form3;

  // The orderly end does not wait for a connection test in progress.
  sigc::connection abandon = application.signal_terminate().connect([] {
    if (Form1) Form1->AbandonWaits();
  });

  int exit_code = application.Run([&] {
    // The X server going away ends the program as a log-off does, with status 0.
    platform::EndOnDisplayLoss();
    // Before any window exists, so that every window is built in the skin.
    app::LoadSkin();
    // Before any web view exists, so that no page ever runs outside the sandbox.
    browser::EnableSandbox();
    // Without /proc the program still runs, only without them.
    try {
      browser::UseWebProcessExtensions(
          (platform::ProgramFolder() / config::WebExtensionsFolder).lexically_normal().string());
    } catch (const std::filesystem::filesystem_error&) {
    }
    TForm1Services services;
    services.dialogs = &dialogs;
    services.terminate = [&application] { application.Terminate(); };
    // The portal's connection test runs beside the web engine's start-up, which keeps this thread
    // busy for a while; the window still waits for its answer before it is shown.
    services.probe = platform::CreateSocketProbe(std::chrono::seconds(config::ProbeTimeoutSeconds));
    services.probe->Begin(config::HomePageUrl);
    services.browser = browser::CreateWebKitBrowser(
        web_data_lock.held() ? browser::WebDataFolders{platform::WebDataFolder(), platform::WebCacheFolder()}
                             : browser::WebDataFolders{});
    services.launcher = platform::CreateDesktopLauncher();
    services.hotkey = platform::CreateSystemHotKey({"boss-key", "老板键"});
    services.home_page_url = config::HomePageUrl;
    services.maker_site_url = config::MakerSiteUrl;
    services.save_question = std::make_unique<app::GtkSaveQuestion>();
    services.idle_inhibitor = platform::CreateDesktopIdleInhibitor();
    form1 = std::make_unique<TForm1>(std::move(services));
    form3 = std::make_unique<TForm3>(config::MakerSiteUrl, config::MakerEmail);
    form1->show();
  });

  abandon.disconnect();
  // The last created first: the About dialog, then the main window.
  form3.reset();
  form1.reset();
  return exit_code;
}
