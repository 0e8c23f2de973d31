// stub_sensor_test.cc — a sensor the plugin manager has never heard of, added
// by one descriptor: the manager loads, starts, switches and stops it from
// that declaration and its configuration file alone.
#include <gtest/gtest.h>

#include <mutex>

#include "edr/plugin/manager.h"
#include "tests/support/recording_controller.h"
#include "tests/support/temp_dir.h"

namespace travik::plugin {
namespace {

using namespace std::chrono_literals;
using qor::xdr::endpoint::linux::EVENT_TYPE_PROCESS_CREATED;
using qor::xdr::endpoint::linux::EVENT_TYPE_USB_DEVICE_ADD;
using qor::xdr::endpoint::linux::EVENT_TYPE_USB_DEVICE_REMOVE;

// Watches device plugging: posts one event when it starts, remembers what it
// was told about its event types.
class UsbSensor final : public IEventProvider, public ICommandPlugin {
 public:
  bool DebugEnabled() const override { return false; }
  void SetDebugMode(bool) override {}
  Result<void> Initialize(Context& ctx) override {
    std::lock_guard lk(mu_);
    switches_ = ctx.EventSwitches();
    return Ok();
  }
  std::shared_ptr<DeferredError> Start(Context&) override {
    auto event = std::make_unique<EndpointEvent>();
    event->set_event_type(EVENT_TYPE_USB_DEVICE_ADD);
    auto done = std::make_shared<DeferredError>();
    if (auto r = provider_.PostEvent(std::move(event)); !r) done->ImmediateError(r.error());
    return done;
  }
  Result<void> Exit(Context&) override {
    std::lock_guard lk(mu_);
    ++exits_;
    return Ok();
  }
  Result<void> ConnectToController(EventController* controller) override {
    provider_.ConnectToController(controller);
    return Ok();
  }
  ResultOrError DoCommand(const plugin::Command& command) override {
    std::lock_guard lk(mu_);
    commands_.push_back(command.Name + " " + command.Data.value("event", nlohmann::json()).dump());
    return {std::string(), std::nullopt};
  }

  std::map<int32_t, bool> Switches() {
    std::lock_guard lk(mu_);
    return switches_;
  }
  std::vector<std::string> Commands() {
    std::lock_guard lk(mu_);
    return commands_;
  }
  int Exits() {
    std::lock_guard lk(mu_);
    return exits_;
  }

 private:
  EventProvider provider_;
  std::mutex mu_;
  std::map<int32_t, bool> switches_;
  std::vector<std::string> commands_;
  int exits_ = 0;
};

TEST(StubSensor, OneDescriptorIsAllTheManagerNeeds) {
  auto usb = std::make_shared<UsbSensor>();
  SensorDescriptor descriptor;
  descriptor.name = "usbwatch";
  descriptor.factory = [usb] { return usb; };
  descriptor.events = {EVENT_TYPE_USB_DEVICE_ADD, EVENT_TYPE_USB_DEVICE_REMOVE};
  const SensorCatalog sensors({descriptor});

  // Its event types keep the configuration's own switches.
  EXPECT_EQ(SwitchOf(EVENT_TYPE_USB_DEVICE_ADD).key, "UsbDeviceAdd");
  EXPECT_TRUE(SwitchOf(EVENT_TYPE_USB_DEVICE_ADD).enabled_by_default);
  EXPECT_EQ(SwitchOf(EVENT_TYPE_USB_DEVICE_REMOVE).key, "UsbDeviceRemove");

  test_support::TempDir dir;
  travik::Context ctx;
  ctx.Runtime.PluginsDir = dir.path().string();
  auto config = DecodeConfig(R"({"UsbDeviceAdd": false})");
  ASSERT_TRUE(config.ok()) << config.error().message();
  ctx.Config.Replace(std::make_shared<const travik::Config>(*config));
  dir.Write("usbwatch_config.yml", "plugin:\n  name: usbwatch\n  meta:\n    load: builtin\n    type: provider\n");

  test_support::RecordingController controller;
  Manager m(ctx, &controller, nullptr, sensors, Manager::Options{2000ms});
  EXPECT_EQ(m.AllPluginTypes(), std::vector<PluginType>{"usbwatch"});
  ASSERT_TRUE(m.LoadPlugins());
  EXPECT_EQ(m.States(), (std::map<PluginType, PluginState>{{"usbwatch", PluginState::Loaded}}));
  m.InitializePlugins();
  m.StartPlugins();
  EXPECT_TRUE(m.IsActive("usbwatch"));
  ASSERT_TRUE(controller.WaitFor([](const auto& events) { return !events.empty(); }));
  EXPECT_EQ(controller.Events()[0].event_type(), EVENT_TYPE_USB_DEVICE_ADD);

  // The configuration switched one of its types off before it started.
  EXPECT_FALSE(usb->Switches().at(EVENT_TYPE_USB_DEVICE_ADD));
  EXPECT_TRUE(usb->Switches().at(EVENT_TYPE_USB_DEVICE_REMOVE));
  // Switching its types reaches it; switching another sensor's does not.
  EXPECT_EQ(m.EventTypeToPlugin(EVENT_TYPE_USB_DEVICE_ADD), "usbwatch");
  m.UpdateEventStatus(EVENT_TYPE_USB_DEVICE_ADD, true);
  m.UpdateEventStatus(EVENT_TYPE_USB_DEVICE_REMOVE, false);
  m.UpdateEventStatus(EVENT_TYPE_PROCESS_CREATED, false);
  m.UpdateEventStatus(0, false);
  EXPECT_EQ(usb->Commands(),
            (std::vector<std::string>{"enable-event 10400", "disable-event 10401", "disable-event 0"}));

  m.ExitPlugins();
  EXPECT_EQ(usb->Exits(), 1);
  m.UnloadPlugins();
  m.Wait();
  EXPECT_TRUE(m.States().empty());
}

}  // namespace
}  // namespace travik::plugin
