/*
 * Builds the web view's three assets from string literals, with no state kept between calls: a
 * page shell with its title and page name filled in, one shared script, and one stylesheet. The
 * shell names its page in data-page. The script reads that attribute to choose which /api/
 * endpoints to poll and how to render them, then refreshes every two seconds. The stylesheet
 * targets the ids and classes the script creates.
 */
#include "platform/web_pages.h"

namespace tellur::platform {

QByteArray webPageHtml(const std::string& page)
{
    // Any other name gets the title Station but still goes into data-page as given. For example,
    // "overview" gives the title Station and data-page="overview", which is the name the script
    // checks.
    const char* title = page == "pictures"   ? "Pictures"
                        : page == "messages" ? "Messages"
                        : page == "schedule" ? "Schedule"
                                             : "Station";
    // TITLE and PAGE are placeholders replaced below. The nav hrefs are bare paths that the script
    // extends with the token. The content and updated elements are where the script writes.
    QByteArray html = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tellur32 - TITLE</title><link rel="stylesheet" href="/style.css"></head>
<body data-page="PAGE">
<nav><a href="/">Station</a> <a href="/pictures">Pictures</a> <a href="/messages">Messages</a> <a href="/schedule">Schedule</a></nav>
<h1>TITLE</h1>
<main id="content"></main>
<footer id="updated"></footer>
<script src="/app.js"></script>
</body></html>
)";
    // replace changes every occurrence, so both the title element and the h1 get the title. None
    // of the four titles contains PAGE, so the next replacement cannot hit them.
    html.replace("TITLE", title);
    // route passes only "overview" or one of the three exact path names, so data-page always
    // receives a known word.
    html.replace("PAGE", QByteArray::fromStdString(page));
    return html;
}

// The script takes the token from the page's own query string and adds it to every nav link, API
// call, picture and thumbnail URL, so a remote browser opened once with the token stays admitted.
// withToken also sets only non-empty extra parameters. el appends strings as text nodes. It sets
// class through className and data-* through setAttribute, and everything else as a DOM property.
// getJson fetches without caching and throws on any non-OK status, so refresh can show the failure
// in the footer.
QByteArray webPageScript()
{
    // refresh picks its endpoints by data-page: the overview shows the state, the six newest
    // pictures and the schedule. The messages page builds its filter form once from the URL's
    // subject, station and q values, and a change or keystroke refreshes at once. show stores each
    // section's data as JSON text and redraws only when that text changes. Input level reads as
    // too low under 175, too high over 205 and right in between. A negative level reads as not
    // known and hides the meter.
    return R"JS('use strict';
const token = new URLSearchParams(location.search).get('token');
function withToken(url, params) {
  const u = new URL(url, location.href);
  if (params) for (const [k, v] of Object.entries(params)) if (v) u.searchParams.set(k, v);
  if (token) u.searchParams.set('token', token);
  return u.pathname + u.search;
}
for (const a of document.querySelectorAll('nav a')) a.href = withToken(a.getAttribute('href'));
function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v; else if (k.startsWith('data-')) e.setAttribute(k, v); else e[k] = v;
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}
async function getJson(url, params) {
  const r = await fetch(withToken(url, params), {cache: 'no-store'});
  if (!r.ok) throw new Error(r.status + ' ' + url);
  return r.json();
}
const page = document.body.dataset.page;
const content = document.getElementById('content');
const sections = {};
function section(name, heading) {
  if (!sections[name]) {
    sections[name] = {box: el('section', {id: name}), last: null};
    if (heading) sections[name].box.append(el('h2', {}, heading));
    sections[name].body = el('div');
    sections[name].box.append(sections[name].body);
    content.append(sections[name].box);
  }
  return sections[name];
}
// Only what changed is redrawn, so a page left open does not flicker or lose its scroll position.
function show(name, heading, data, render) {
  const s = section(name, heading);
  const key = JSON.stringify(data);
  if (key === s.last) return;
  s.last = key;
  s.body.replaceChildren(render(data));
}
function stateTable(st) {
  const level = st.inputLevel < 0 ? 'not known'
    : st.inputLevel + (st.inputLevel < 175 ? ' (too low)' : st.inputLevel > 205 ? ' (too high)' : ' (right)');
  const rows = [['Station time', st.time], ['Operating type', st.operatingType], ['Mode', st.mode],
                ['Input level', level], ['Scheduler', st.schedulerActive ? 'on' : 'off'], ['', st.scheduleHeading]];
  const t = el('table', {class: 'state'});
  for (const [k, v] of rows) if (k || v) t.append(el('tr', {}, el('th', {}, k), el('td', {}, v || '')));
  if (st.inputLevel >= 0) t.append(el('tr', {}, el('th', {}, ''), el('td', {}, el('meter', {min: 0, max: 260, low: 175, high: 205, optimum: 190, value: st.inputLevel}))));
  return t;
}
function gallery(list) {
  const g = el('div', {id: 'gallery'});
  if (!list.length) g.append(el('p', {class: 'empty'}, 'No picture received yet.'));
  for (const p of list) {
    g.append(el('figure', {'data-name': p.name, 'data-kind': p.kind},
      el('a', {href: withToken(p.url)}, el('img', {src: withToken(p.thumb), alt: p.name, loading: 'lazy'})),
      el('figcaption', {}, el('span', {class: 'kind'}, p.kind.toUpperCase()), ' ', p.name, el('br'), p.time)));
  }
  return g;
}
function messageList(list) {
  const box = el('div', {id: 'messages'});
  if (!list.length) box.append(el('p', {class: 'empty'}, 'No message matches.'));
  for (const m of list) {
    const head = el('header', {}, el('strong', {}, m.id), ' ', m.type === '@' ? 'RTTY' : (m.subject || m.type),
      m.station && m.type !== '@' ? ' - station ' + m.station : '', ' - first ' + m.firstRx + ', last ' + m.lastRx,
      ' - quality ' + m.quality + ' - received ' + m.received + 'x');
    const art = el('article', {class: 'message', 'data-id': m.id}, head, el('pre', {}, m.text));
    if (m.synop) art.append(el('h3', {}, 'SYNOP decoded'), el('pre', {class: 'synop'}, m.synop));
    box.append(art);
  }
  return box;
}
function eventTable(s) {
  const box = el('div');
  box.append(el('p', {}, (s.active ? 'Scheduler on' : 'Scheduler off') + (s.name ? ': ' + s.name : '') + (s.heading ? ' - ' + s.heading : '')));
  const t = el('table', {id: 'events'}, el('tr', {}, el('th', {}, 'Start'), el('th', {}, 'Operating type'), el('th', {}, 'Description')));
  for (const e of s.events) t.append(el('tr', {class: e.running ? 'running' : ''}, el('td', {}, (e.running ? 'running - ' : '') + e.start), el('td', {}, e.type), el('td', {}, e.description)));
  box.append(t);
  return box;
}
let filters = null;
function filterForm() {
  const params = new URLSearchParams(location.search);
  const subject = el('select', {id: 'subject'});
  for (const [v, t] of [['', 'All Messages'], ['^', 'All NAVTEX'], ['@', 'All RTTY'], ['A', 'A - Navigational Warnings'],
      ['L', 'L - Navigational Warnings 2'], ['B', 'B - Meteorological Warnings'], ['E', 'E - Meteorological Forecasts'],
      ['D', 'D - SAR Infos'], ['J', 'J - SATNAV Messages'], ['K', 'K - Other NAVaid Messages'], ['C', 'C - Ice Reports'],
      ['F', 'F - Pilot Messages'], ['G', 'G - DECCA Messages'], ['H', 'H - LORAN-C Messages'], ['I', 'I - OMEGA Messages']])
    subject.append(el('option', {value: v}, t));
  const station = el('select', {id: 'station'}, el('option', {value: ''}, 'All Stations'));
  for (let c = 65; c <= 90; ++c) station.append(el('option', {value: String.fromCharCode(c)}, String.fromCharCode(c)));
  const q = el('input', {id: 'q', type: 'search', placeholder: 'Search text'});
  subject.value = params.get('subject') || '';
  station.value = params.get('station') || '';
  q.value = params.get('q') || '';
  const form = el('form', {id: 'filters'}, el('label', {}, 'Subject ', subject), ' ', el('label', {}, 'Station ', station), ' ',
    el('label', {}, 'Text ', q));
  form.addEventListener('submit', e => { e.preventDefault(); refresh(); });
  for (const c of [subject, station]) c.addEventListener('change', refresh);
  q.addEventListener('input', refresh);
  content.append(form);
  filters = {subject, station, q};
}
async function refresh() {
  try {
    if (page === 'overview') {
      show('state', 'Station', await getJson('/api/'), stateTable);
      show('newest', 'Newest pictures', (await getJson('/api/pictures')).slice(0, 6), gallery);
      show('next', 'Scheduler', await getJson('/api/schedule'), eventTable);
    } else if (page === 'pictures') {
      show('pictures', '', await getJson('/api/pictures'), gallery);
    } else if (page === 'messages') {
      if (!filters) filterForm();
      show('list', '', await getJson('/api/messages', {subject: filters.subject.value, station: filters.station.value, q: filters.q.value}), messageList);
    } else if (page === 'schedule') {
      show('state', '', await getJson('/api/'), stateTable);
      show('events', 'Events', await getJson('/api/schedule'), eventTable);
    }
    document.getElementById('updated').textContent = 'Updated ' + new Date().toLocaleTimeString();
  } catch (e) {
    document.getElementById('updated').textContent = 'Station not reachable (' + e.message + ')';
  }
}
refresh();
setInterval(refresh, 2000);
)JS";
}

// tr.running colours the entry that eventTable marks as running, and .empty greys the notes shown
// for an empty gallery or message list.
QByteArray webPageStyle()
{
    return R"CSS(body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 0 1em 2em; background: #f4f4f0; color: #222; }
nav { padding: .6em 0; border-bottom: 1px solid #999; }
nav a { margin-right: 1em; color: #004080; text-decoration: none; font-weight: bold; }
h1 { font-size: 1.4em; } h2 { font-size: 1.1em; }
table.state th { text-align: left; padding-right: 1em; font-weight: normal; color: #555; }
#gallery { display: flex; flex-wrap: wrap; gap: .8em; }
figure { margin: 0; background: #fff; padding: .4em; border: 1px solid #ccc; max-width: 250px; }
figure img { max-width: 240px; display: block; }
figcaption { font-size: .8em; word-break: break-all; }
.kind { background: #004080; color: #fff; padding: 0 .3em; }
article.message { background: #fff; border: 1px solid #ccc; margin: .6em 0; padding: .4em .6em; }
article pre { white-space: pre-wrap; margin: .4em 0; }
pre.synop { background: #eef4ea; }
#filters { margin: .6em 0; } #filters label { margin-right: .8em; }
#events td, #events th { padding: .2em .8em .2em 0; text-align: left; }
tr.running { color: #a00000; font-weight: bold; }
.empty { color: #777; }
footer { margin-top: 1em; font-size: .8em; color: #777; }
)CSS";
}

} // namespace tellur::platform
