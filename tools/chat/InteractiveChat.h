#pragma once
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "tools/chat/ChatArgs.h"
#include "tools/chat/ChatConnection.h"
#include "tools/chat/NickCheck.h"

// The interactive session: every method runs on the io_context's thread; typed
// lines are posted to it by whoever reads the input.
class TInteractiveChat {
 public:
  TInteractiveChat(asio::io_context& context, const TChatArgs& args);

  void Start();
  void HandleLine(const std::string& line);
  // Leaves once what was typed before has been written.
  void Quit();

 private:
  void Connect();
  void Connected();
  void SendMessage(const std::string& recipient, const std::string& body);
  void RunCommand(const std::string& command, const std::string& argument);
  void ChangeNick(const std::string& nick);
  void ShowDelivery(std::string_view body);
  void Finish();

  TServerAddress Server;
  std::string Nick;
  TChatConnection Connection;
  TNickCheck NickCheck;
  asio::executor_work_guard<asio::io_context::executor_type> KeepRunning;  // while input may come
  std::vector<std::string> Waiting;  // frames typed while connecting, sent once connected
  bool Connecting = false;
  bool Quitting = false;
};
