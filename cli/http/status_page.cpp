// The service's own status page: one file with its style and script, nothing fetched from
// elsewhere, so that it works on a plant network without internet.
#include "weight_service.h"

#include <QString>

namespace p03::cli {

namespace {

// One language's texts. The tables below fill it by position, and since the members are all plain
// character pointers, two texts swapped there would still compile and show up in the wrong place.
// The members must therefore keep the order of both tables. lang and title go straight into the
// HTML; the others reach the script through wordsJson.
struct Words {
    const char* lang;
    const char* title;
    const char* noScale;
    const char* noFrame;
    const char* stable;
    const char* motion;
    const char* net;
    const char* gross;
    const char* tare;
    // online, stale and lost carry the names of the status strings the service sends, because the
    // script looks the text up as words[status]. A status without an entry is shown as it came.
    const char* online;
    const char* stale;
    const char* lost;
    const char* overload;
    const char* unreadable;
    const char* tareButton;
    const char* zeroButton;
    const char* sent;
    // The decimal mark that figure() puts in place of the dot written by toFixed: 12.5 shown with
    // two decimals is 12.50 in English and 12,50 in Portuguese.
    const char* point;
    const char* lastWeighing;
    const char* number;
    const char* noWeighing;
};

// The table statusPage takes whenever Portuguese is not asked for.
constexpr Words kEnglish{"en", "Scales", "No scale is read.", "no frame yet", "stable", "motion", "net", "gross",
                         "tare", "online", "no frames", "lost", "OVERLOAD", "unreadable frame", "Tare", "Zero",
                         "sent", ".", "Last weighing in the alibi log", "No.", "none yet"};
// These literals hold accented letters as UTF-8, so whoever reads them must decode with fromUtf8;
// taken as Latin-1, each such letter would turn into two wrong characters.
constexpr Words kPortuguese{"pt-BR", "Balanças", "Nenhuma balança é lida.", "nenhum quadro ainda", "estável",
                            "em movimento", "líquido", "bruto", "tara", "online", "sem quadros", "perdida",
                            "SOBRECARGA", "quadro ilegível", "Tara", "Zero", "enviado", ",",
                            "Última pesagem no log alibi", "nº", "nenhuma ainda"};

// A template with placeholders between @ signs, which statusPage fills. @WORDS@ and @COMMANDS@
// stand as bare script expressions, so they need an object and a boolean. The script fetches
// /api/scales once, draws a card for each scale with its last reading, and from then on each card
// follows its own event stream. A token in the page's own address is passed on with each request.
// The number of decimals comes from the display text: "12,50" has its comma at 2 and length 5, so
// 5 - 2 - 1 gives two.
const char kPage[] = R"PAGE(<!DOCTYPE html>
<html lang="@LANG@">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>p03 · @TITLE@</title>
<style>
  body { margin: 0; font-family: "DejaVu Sans", "Liberation Sans", sans-serif; background: #f2f4f5; color: #1d2326; }
  header { padding: 12px 20px; background: #263238; color: #fff; font-size: 20px; }
  main { display: flex; flex-wrap: wrap; gap: 16px; padding: 16px; }
  .scale { background: #fff; border-radius: 8px; box-shadow: 0 1px 3px rgba(0,0,0,.2); padding: 16px 20px; min-width: 340px; }
  .scale h2 { margin: 0 0 4px; font-size: 18px; display: flex; justify-content: space-between; gap: 12px; }
  .status { font-size: 14px; padding: 2px 8px; border-radius: 10px; color: #fff; background: #2e7d32; }
  .status.stale { background: #ef6c00; } .status.lost { background: #c62828; }
  .device { color: #607d8b; font-size: 13px; }
  .weight { font-family: "DejaVu Sans Mono", monospace; font-size: 64px; font-weight: bold; text-align: right; margin: 8px 0 0; }
  .weight .unit { font-size: 28px; margin-left: 8px; }
  .weight.old { color: #9e9e9e; }
  .flags { display: flex; gap: 8px; justify-content: flex-end; font-size: 15px; }
  .flag { padding: 2px 8px; border-radius: 4px; background: #eceff1; }
  .flag.motion { background: #fff3e0; color: #e65100; } .flag.stable { background: #e8f5e9; color: #1b5e20; }
  .buttons { margin-top: 12px; display: flex; gap: 8px; justify-content: flex-end; align-items: center; }
  button { font-size: 16px; padding: 6px 18px; }
  .answer { color: #607d8b; font-size: 13px; }
  #alibi { padding: 8px 20px; background: #eceff1; font-size: 15px; }
  #alibi .hash { font-family: "DejaVu Sans Mono", monospace; }
</style>
</head>
<body>
<header>@TITLE@</header>
<div id="alibi" hidden></div>
<main id="scales"></main>
<script>
"use strict";
const words = @WORDS@;
const commands = @COMMANDS@;
const token = new URLSearchParams(location.search).get("token");
const withToken = (path) => token ? path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : path;
const headers = token ? { "Authorization": "Bearer " + token } : {};

function decimalsOf(display) {
  const comma = display.indexOf(",");
  return comma < 0 ? 0 : display.length - comma - 1;
}
function figure(value, display) {
  return Number(value).toFixed(decimalsOf(display)).replace(".", words.point);
}
function element(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
function showStatus(card, status) {
  card.status.textContent = words[status] || status;
  card.status.className = "status " + status;
  card.status.dataset.status = status;
  card.weight.classList.toggle("old", status !== "online");
}
function showReading(card, r) {
  let text;
  if (r.overload) text = words.overload;
  else if (r.value === null) text = words.unreadable;
  else text = figure(r.value, r.display);
  card.figure.textContent = text;
  card.figure.dataset.value = r.value === null ? "" : String(r.value);
  card.unit.textContent = r.unit || "";
  card.motion.textContent = r.stable ? words.stable : words.motion;
  card.motion.className = "flag " + (r.stable ? "stable" : "motion");
  card.net.textContent = r.net ? words.net : words.gross;
  card.tare.textContent = words.tare + " " + (r.tare_value === null ? "—" : figure(r.tare_value, r.display));
}
async function send(id, command, card) {
  card.answer.textContent = "…";
  try {
    const answer = await fetch(withToken("/api/scales/" + encodeURIComponent(id) + "/commands"), {
      method: "POST", headers: Object.assign({ "Content-Type": "application/json" }, headers),
      body: JSON.stringify({ command: command })
    });
    const body = await answer.json();
    card.answer.textContent = answer.status === 202 ? words.sent : (body.words || body.error || answer.status);
  } catch (e) {
    card.answer.textContent = String(e);
  }
}
// What a ticket prints of the weighing: its number in the log and the first 16 digits of its hash.
async function showAlibi() {
  const bar = document.getElementById("alibi");
  try {
    const answer = await fetch(withToken("/api/alibi/last"), { headers: headers });
    if (answer.status !== 200) { bar.hidden = true; return; }
    const last = await answer.json();
    bar.textContent = words.lastWeighing + ": ";
    if (last.number > 0) {
      bar.append(element("span", "number", words.number + " " + last.number), " · ",
                 element("span", "hash", last.hash.slice(0, 16)));
    } else {
      bar.append(element("span", "number", words.noWeighing));
    }
    bar.hidden = false;
  } catch (e) {
    bar.hidden = true;
  }
}
function card(scale) {
  const root = element("section", "scale");
  root.dataset.id = scale.id;
  const title = element("h2");
  title.append(element("span", "id", scale.id));
  const c = { root: root, status: element("span", "status") };
  title.append(c.status);
  root.append(title, element("div", "device", scale.device));
  c.weight = element("div", "weight");
  c.figure = element("span", "figure", words.noFrame);
  c.unit = element("span", "unit");
  c.weight.append(c.figure, c.unit);
  const flags = element("div", "flags");
  c.motion = element("span", "flag");
  c.net = element("span", "flag");
  c.tare = element("span", "flag");
  flags.append(c.motion, c.net, c.tare);
  root.append(c.weight, flags);
  if (commands) {
    const buttons = element("div", "buttons");
    c.answer = element("span", "answer");
    for (const [command, label] of [["tare", words.tareButton], ["zero", words.zeroButton]]) {
      const b = element("button", command, label);
      b.addEventListener("click", () => send(scale.id, command, c));
      buttons.append(b);
    }
    buttons.prepend(c.answer);
    root.append(buttons);
  }
  showStatus(c, scale.status);
  if (scale.reading) showReading(c, scale.reading);
  const events = new EventSource(withToken("/api/scales/" + encodeURIComponent(scale.id) + "/events"));
  events.addEventListener("reading", (e) => showReading(c, JSON.parse(e.data)));
  events.addEventListener("state", (e) => showStatus(c, JSON.parse(e.data).status));
  events.addEventListener("alibi", () => showAlibi());
  events.onerror = () => showStatus(c, "lost");
  return root;
}
async function start() {
  const main = document.getElementById("scales");
  const answer = await fetch(withToken("/api/scales"), { headers: headers });
  const scales = await answer.json();
  showAlibi();
  if (!scales.length) main.append(element("p", "", words.noScale));
  for (const scale of scales) main.append(card(scale));
}
start();
</script>
</body>
</html>
)PAGE";

// Builds the object the script knows as words. Nothing is escaped here, so a text may hold no
// double quote, backslash or line break, nor anything that would end the script element. The keys
// must be spelled as the script reads them: a missing one shows up as "undefined" on the page, not
// as an error here.
QString wordsJson(const Words& w)
{
    // Both places are filled by one arg() call, so a percent sign with a digit inside a text is
    // not taken for a placeholder, as it could be with two calls in a row.
    const auto pair = [](const char* key, const char* value) {
        return QStringLiteral("\"%1\":\"%2\"").arg(QLatin1String(key), QString::fromUtf8(value));
    };
    // The order of the pairs does not matter, since the script looks them up by name. lang and
    // title are left out because the HTML gets them directly.
    return '{'
           + QStringList{pair("noFrame", w.noFrame), pair("stable", w.stable), pair("motion", w.motion),
                         pair("net", w.net), pair("gross", w.gross), pair("tare", w.tare), pair("online", w.online),
                         pair("stale", w.stale), pair("lost", w.lost), pair("overload", w.overload),
                         pair("unreadable", w.unreadable), pair("tareButton", w.tareButton),
                         pair("zeroButton", w.zeroButton), pair("sent", w.sent), pair("point", w.point),
                         pair("noScale", w.noScale), pair("lastWeighing", w.lastWeighing),
                         pair("number", w.number), pair("noWeighing", w.noWeighing)}
                 .join(',')
           + '}';
}

}  // namespace

// Fills the template anew at each call and returns it as UTF-8 bytes. commands decides whether the
// script draws the Tare and Zero buttons; it does not switch the command address on or off, which
// answers for itself.
QByteArray statusPage(bool portuguese, bool commands)
{
    const Words& w = portuguese ? kPortuguese : kEnglish;
    // The template holds characters outside ASCII too, such as the dot in the title and the dash
    // for a missing tare, hence the UTF-8 decoding.
    QString page = QString::fromUtf8(kPage);
    page.replace(QLatin1String("@LANG@"), QLatin1String(w.lang));
    // replace() changes each occurrence, and this one stands twice: in the title element and in
    // the page's header.
    page.replace(QLatin1String("@TITLE@"), QString::fromUtf8(w.title));
    page.replace(QLatin1String("@WORDS@"), wordsJson(w));
    // Written without quotes on purpose: the text "false" in quotes would count as true in the
    // script, and the buttons would appear.
    page.replace(QLatin1String("@COMMANDS@"), commands ? QLatin1String("true") : QLatin1String("false"));
    // The caller takes Content-Length from this array, so it must be the encoded bytes: "Balanças"
    // is 8 characters but 9 bytes.
    return page.toUtf8();
}

}  // namespace p03::cli
