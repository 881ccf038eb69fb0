// CBluezDevice: the local Bluetooth listener. Its thread finds the first adapter, registers the
// serial-port service with BlueZ and turns every pen connection BlueZ hands over into a CBluezConnection.
// Formerly CMsBtDevice (MsBtDevice.h); its log lines still carry that name, which the log's readers and
// their filters know it by.
#pragma once

#include <string>
#include <thread>

#include "relay/BtLocalDevice.h"
#include "relay/bluez/BluezLink.h"

namespace relay {

class CBtManager;

// The Serial Port Profile.
inline constexpr const char* kSerialPortUuid = "00001101-0000-1000-8000-00805F9B34FB";
// Capacity of the device's service name.
inline constexpr size_t kDeviceServiceNameMax = 103;
// How often a device that waits for BlueZ looks for it again.
inline constexpr int kBluezRetryMs = 2000;

class CBluezDevice : public CBtLocalDevice {
  public:
    // waitForBluez: when the system bus or BlueZ cannot be reached, try again every kBluezRetryMs until
    // stopped (as a service, where BlueZ may start later) instead of ending.
    CBluezDevice(CBtManager& manager, const std::string& serviceName, std::string host, int port,
                 bool waitForBluez);
    // Stops the thread and waits for it.
    ~CBluezDevice() override;

    bool Start() override;
    void Stop() override;

  private:
    void ManagerThread();
    bool InitHardware();
    AdapterLookup LookUpAdapter(AdapterInfo& adapter, std::string& error);
    bool StartService();
    bool Listen();
    bool OnNewConnection(const std::string& devicePath, UniqueFd fd, int copyError);

    CBtManager& manager_;
    std::string serviceUuid_ = kSerialPortUuid;
    std::string serviceName_;
    std::thread thread_;
    Event abort_;
    BluezLink bluez_;
    const char* profileGone_ = nullptr;
    std::string host_;
    int port_;
    bool waitForBluez_;
};

}  // namespace relay
