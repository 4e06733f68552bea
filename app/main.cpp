#include <memory>

#include "app/application.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  if (const auto status = AnswerInfoOption(argc, argv)) return *status;
  if (const auto why = MissingDisplay(argc, argv)) {
    ReportNoDisplay(*why);
    return 1;
  }
  std::unique_ptr<CTavlinkApp> app;
  {
    PlatformStartGuard guard;
    app = std::make_unique<CTavlinkApp>(argc, argv);
  }
  return app->Run();
}
