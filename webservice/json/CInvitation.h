#pragma once
// An invitation to join a loop, as the data service hands it to the REST
// client: the sender, a message and the recipients in the order added.
#include <string>
#include <vector>

class CInvitation {
 public:
  void SetSender(const std::string& first_name,
                 const std::string& last_name,
                 const std::string& sender) {
    first_name_ = first_name;
    last_name_ = last_name;
    sender_ = sender;
  }
  void SetMessage(const std::string& message) { message_ = message; }
  void AddRecipient(const std::string& address) { recipients_.push_back(address); }

  std::string GetFirstName() const { return first_name_; }
  std::string GetLastName() const { return last_name_; }
  std::string GetSender() const { return sender_; }
  std::string GetMessage() const { return message_; }
  const std::vector<std::string>& GetRecipients() const { return recipients_; }

 private:
  std::string first_name_;
  std::string last_name_;
  std::string sender_;
  std::string message_;
  std::vector<std::string> recipients_;
};
