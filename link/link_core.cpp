// The link written once over a bus master: the port check on every call, the
// classification of a reset's answer, the limits of each wait, the
// transactions queued until they are needed, and the count of bytes that got
// no echo.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "link/bus_master.h"
#include "link/echo.h"
#include "link/line_facts.h"
#include "link/link.h"

namespace {

BusMaster* busMaster = nullptr;
ExchangeTally exchanges{};
// A transaction queued: its own copy of the bytes, and where the answers to
// its last bytes go.
struct Queued {
  std::vector<std::uint8_t> block;
  std::span<std::uint8_t> answers;
  TransactionRan ran;
};
std::vector<Queued> queued;

// The selected port, when it is usable.
std::optional<UsableComPort> UsablePort() {
  const std::uint8_t number = linkState.portNumber;
  if (busMaster == nullptr || !line::IsComPortNumber(number)) {
    return std::nullopt;
  }
  const std::uint16_t base = busMaster->Base(number);
  if (base == 0) {
    return std::nullopt;
  }
  return UsableComPort{number, base};
}

// A port that failed meanwhile (unplugged) says why itself.
void CountReset(const ResetAnswer& answer) {
  if (!answer.echo && !answer.reported && UsablePort()) {
    ++exchanges.silentResets;
  }
}

void CountBlock(std::size_t bytes, std::size_t answered) {
  exchanges.bytes += bytes;
  exchanges.unanswered += bytes - answered;
}

// Runs transactions on the selected port, or gives 0xFF in every byte
// where there is none.
void Run(std::span<Transaction> transactions) {
  if (const std::optional<UsableComPort> port = UsablePort()) {
    busMaster->Transact(*port, transactions, kResetEchoTicks, kTransferEchoTicks);
  } else {
    for (Transaction& transaction : transactions) {
      std::ranges::fill(transaction.bytes, kNoEcho);
      transaction.answered = 0;
    }
  }
  for (const Transaction& transaction : transactions) {
    CountReset(transaction.reset);
    CountBlock(transaction.bytes.size(), transaction.answered);
  }
}

// A search pass through the master, counted in the tally as any exchange.
SearchPass RunSearchPass(UsableComPort port, const RomCode& choices) {
  const SearchPass pass = busMaster->Search(port, choices);
  CountReset(pass.resetAnswer);
  CountBlock(pass.bytes, pass.answered);
  return pass;
}

// A code the search may list: its CRC fits, and it is not all 0, which is
// what a bus held low shows in every slot (and whose CRC fits).
bool IsDeviceCode(const RomCode& code) {
  return RomCrcFits(code) && std::ranges::any_of(code, [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace

void BusMaster::Transact(UsableComPort port, std::span<Transaction> transactions,
                         std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks) {
  for (Transaction& transaction : transactions) {
    transaction.reset = Reset(port, resetLimitTicks);
    transaction.answered = Exchange(port, transaction.bytes, blockLimitTicks);
  }
}

void UseBusMaster(BusMaster& master) {
  AwaitTransactions();
  busMaster = &master;
}

std::uint16_t SelectPort(std::uint8_t number) {
  // What was asked of the port before goes to that port.
  AwaitTransactions();
  linkState.portNumber = number;
  if (busMaster == nullptr || !line::IsComPortNumber(number)) {
    return 0;
  }
  return busMaster->Open(number);
}

ResetResult TouchReset() {
  AwaitTransactions();
  const std::optional<UsableComPort> port = UsablePort();
  if (!port) {
    return NoComPort;
  }
  const ResetAnswer answer = busMaster->Reset(*port, kResetEchoTicks);
  CountReset(answer);
  return ClassifyResetAnswer(answer);
}

void TouchBlock(std::span<std::uint8_t> bytes) {
  AwaitTransactions();
  std::size_t answered = 0;
  if (const std::optional<UsableComPort> port = UsablePort()) {
    answered = busMaster->Exchange(*port, bytes, kTransferEchoTicks);
  } else {
    std::ranges::fill(bytes, kNoEcho);
  }
  CountBlock(bytes.size(), answered);
}

std::uint8_t TouchTransfer(std::uint8_t value) {
  std::uint8_t byte = value;
  TouchBlock(std::span(&byte, 1));
  return byte;
}

bool TransactionsWaitToShare() {
  return busMaster != nullptr && busMaster->CarriesSeveral();
}

void QueueTransaction(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> answers,
                      TransactionRan ran) {
  queued.push_back({{bytes.begin(), bytes.end()}, answers, std::move(ran)});
  if (!TransactionsWaitToShare()) {
    AwaitTransactions();
  }
}

void AwaitTransactions() {
  if (queued.empty()) {
    return;
  }
  std::vector<Queued> now;
  now.swap(queued);
  std::vector<Transaction> transactions;
  transactions.reserve(now.size());
  for (Queued& transaction : now) {
    transactions.push_back({transaction.block});
  }
  Run(transactions);
  for (std::size_t n = 0; n < now.size(); ++n) {
    const Queued& transaction = now[n];
    std::copy(transaction.block.end() - static_cast<std::ptrdiff_t>(transaction.answers.size()),
              transaction.block.end(), transaction.answers.begin());
    if (transaction.ran) {
      transaction.ran({ClassifyResetAnswer(transactions[n].reset),
                       transactions[n].answered == transaction.block.size()});
    }
  }
}

ExchangeTally ExchangesSoFar() {
  AwaitTransactions();
  return exchanges;
}

ExchangeTally ExchangesSince(const ExchangeTally& before) {
  const ExchangeTally now = ExchangesSoFar();
  return {now.bytes - before.bytes, now.unanswered - before.unanswered,
          now.silentResets - before.silentResets};
}

RomSearchResult SearchRom() {
  AwaitTransactions();
  RomSearchResult result;
  const std::optional<UsableComPort> port = UsablePort();
  if (!port) {
    return result;
  }
  std::optional<RomCode> choices = RomCode{};
  while (choices) {
    const SearchPass pass = RunSearchPass(*port, *choices);
    // Every pass after the first follows one that found a code.
    const bool first = result.codes.empty();
    if (first) {
      result.reset = pass.reset;
    }
    if (!ShowsPresence(pass.reset) || !IsDeviceCode(pass.code) ||
        std::ranges::find(result.codes, pass.code) != result.codes.end()) {
      result.cutShort = !first || ShowsPresence(pass.reset);
      break;
    }
    result.codes.push_back(pass.code);
    choices = NextSearchChoices(pass);
  }
  return result;
}

bool DeviceAnswers(const RomCode& code) {
  AwaitTransactions();
  const std::optional<UsableComPort> port = UsablePort();
  if (!port) {
    return false;
  }
  const SearchPass pass = RunSearchPass(*port, code);
  return ShowsPresence(pass.reset) && pass.code == code;
}
