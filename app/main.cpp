#include "app/application.h"

int main(int argc, char** argv) {
  CTavlinkApp app(argc, argv);
  return app.Run();
}
