// Notifications through GNotification (the desktop's notification service, portal-aware).
#pragma once

#include "platform/notifier.h"

typedef struct _GApplication GApplication;

namespace velmoria::gtk {

class GtkNotifier final : public Notifier {
 public:
  explicit GtkNotifier(GApplication* application) : application_(application) {}
  Expected<void, std::string> notify(std::string title, std::string body) override;

 private:
  GApplication* application_;
};

}  // namespace velmoria::gtk
