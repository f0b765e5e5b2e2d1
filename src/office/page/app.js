// The office page: asks the server for the figures (already added up there,
// so a day of a million lines comes as a few hundred rows) every few
// seconds, and draws them without reloading. Plain script, no library: the
// page must work at a festival with no internet.
"use strict";

const REFRESH_MS = 5000;
const DAYS_EVERY = 6; // the list of days, every sixth refresh
const SVG = "http://www.w3.org/2000/svg";

const state = {
  day: null,         // ggmmaa shown
  days: [],
  data: null,        // the last figures of the day
  sortCol: 0,        // the report's own order: by code
  sortDir: 1,
  shareSort: false,  // the share's heading was chosen (it sorts as the takings)
  ticks: 0,
};

function lire(n) {
  const sign = n < 0 ? "-" : "";
  const digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return "L. " + sign + digits;
}
function number(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}
function share(part, whole) {
  if (!whole) return "–";
  return (Math.round((part / whole) * 1000) / 10).toFixed(1).replace(".", ",") + "%";
}
function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}
function svgEl(tag, attrs, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}
function setStatus(text, bad) {
  const s = document.getElementById("stato");
  s.textContent = text;
  s.classList.toggle("errore", !!bad);
}

async function api(path) {
  const res = await fetch(path, { credentials: "same-origin", cache: "no-store" });
  if (res.status === 401) {
    window.location.href = "/accesso";
    throw new Error("accesso richiesto");
  }
  if (!res.ok) throw new Error("risposta " + res.status);
  return res.json();
}

// Vertical bars, one per hour; the lines found before the page first looked
// at the day in a bar of their own, in grey.
function drawHours(d) {
  // The central store keeps no time a line came in (the Casse section says
  // so): no chart at all rather than one that says "Nessuna vendita".
  document.getElementById("sezione-ore").hidden = !!d.centrale;
  document.body.classList.toggle("centrale", !!d.centrale);
  if (d.centrale) return;
  const box = document.getElementById("grafico-ore");
  // Drawn at the box's own width, so its texts keep their size on a phone.
  const W = Math.max(280, box.clientWidth || 640), H = 220, left = 8, bottom = 24, top = 18;
  const svg = svgEl("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": "Incassi ora per ora" });
  const hours = d.ore;
  const max = Math.max(1, ...hours.map((h) => h.incasso));
  const n = Math.max(hours.length, 1);
  const step = (W - 2 * left) / n;
  const bar = Math.min(56, Math.max(2, step * 0.7));
  hours.forEach((h, i) => {
    const height = Math.max(0, ((H - bottom - top) * h.incasso) / max);
    const x = left + i * step + (step - bar) / 2;
    const y = H - bottom - height;
    const rect = svgEl("rect", { x, y, width: bar, height, class: h.ora < 0 ? "barra prima" : "barra" });
    rect.appendChild(svgEl("title", {}, (h.ora < 0 ? "prima delle " + d.prima_delle : h.ora + ":00") + ": " + lire(h.incasso)));
    svg.appendChild(rect);
    svg.appendChild(svgEl("text", { x: x + bar / 2, y: H - 8, "text-anchor": "middle" }, h.ora < 0 ? "prima" : String(h.ora)));
    if (n <= 12 && h.incasso)
      svg.appendChild(svgEl("text", { x: x + bar / 2, y: y - 4, "text-anchor": "middle", class: "valore" }, number(h.incasso)));
  });
  if (!hours.length)
    svg.appendChild(svgEl("text", { x: W / 2, y: H / 2, "text-anchor": "middle" }, "Nessuna vendita"));
  box.replaceChildren(svg);
  const note = document.getElementById("nota-ore");
  note.textContent = hours.some((h) => h.ora < 0)
    ? "Una riga di vendita non porta l'ora: l'ora è quella in cui questa pagina l'ha vista arrivare. " +
      "«prima» sono le righe che il giorno aveva già alle " + d.prima_delle + ", quando la pagina ha cominciato a guardarlo."
    : "L'ora di una riga è quella in cui questa pagina l'ha vista arrivare (la riga non porta l'ora).";
}

// Horizontal bars: the products that brought in most.
function drawProducts(d) {
  const box = document.getElementById("grafico-prodotti");
  const top = d.prodotti.slice().sort((a, b) => b[4] - a[4]).slice(0, 10);
  const W = Math.max(280, box.clientWidth || 640);
  const row = 24, label = Math.min(200, Math.round(W * 0.38)), H = Math.max(1, top.length) * row + 8;
  const svg = svgEl("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": "Vendite per prodotto" });
  const max = Math.max(1, ...top.map((p) => p[4]));
  top.forEach((p, i) => {
    const y = 4 + i * row;
    const width = Math.max(0, ((W - label - 80) * p[4]) / max);
    svg.appendChild(svgEl("text", { x: 0, y: y + 15 }, (p[1] || p[0]).slice(0, Math.floor(label / 6.5))));
    const rect = svgEl("rect", { x: label, y: y + 3, width, height: row - 8, class: "barra" });
    rect.appendChild(svgEl("title", {}, p[0] + " " + p[1] + ": " + lire(p[4])));
    svg.appendChild(rect);
    svg.appendChild(svgEl("text", { x: label + width + 6, y: y + 15, class: "valore" }, number(p[4])));
  });
  if (!top.length) svg.appendChild(svgEl("text", { x: W / 2, y: 16, "text-anchor": "middle" }, "Nessuna vendita"));
  box.replaceChildren(svg);
}

function sortedProducts(d) {
  const rows = d.prodotti.map((p, i) => ({ p, i }));
  const col = state.sortCol, dir = state.sortDir;
  rows.sort((a, b) => {
    let c;
    if (col === 0) c = a.i - b.i; // the report's order (code, letter case aside)
    else if (col === 1) c = a.p[1].localeCompare(b.p[1], "it");
    else if (col === 3) c = a.p[3] - b.p[3];
    else c = a.p[4] - b.p[4]; // takings, and the share with them
    return c !== 0 ? c * dir : a.i - b.i;
  });
  return rows.map((r) => r.p);
}

function drawTable(d) {
  const body = document.querySelector("#prodotti tbody");
  const rows = sortedProducts(d).map((p) => {
    const tr = el("tr");
    tr.append(el("td", {}, p[0]), el("td", {}, p[1]), el("td", { class: "num" }, number(p[3])),
      el("td", { class: "num" }, number(p[4])), el("td", { class: "num" }, share(p[4], d.totale_prodotti)));
    return tr;
  });
  body.replaceChildren(...rows);
  document.getElementById("totale-prodotti").textContent = number(d.totale_prodotti);
  document.getElementById("totale-quantita").textContent = number(d.prodotti.reduce((s, p) => s + p[3], 0));
  for (const th of document.querySelectorAll("#prodotti th")) {
    const col = Number(th.dataset.col);
    const shown = state.shareSort ? 5 : state.sortCol;
    th.setAttribute("aria-sort", col === shown ? (state.sortDir > 0 ? "ascending" : "descending") : "none");
  }
}

function drawTills(d) {
  const section = document.getElementById("sezione-casse");
  section.hidden = !d.casse.length;
  const body = document.querySelector("#casse tbody");
  body.replaceChildren(...d.casse.map((c) => {
    const tr = el("tr");
    // A till never heard from has no contact and an unknown count of lines
    // waiting, never "0": the combined reports say "mai collegata" too.
    tr.append(el("td", {}, c.nome), el("td", { class: "num" }, number(c.incasso)), el("td", {}, c.contatto || "mai collegata"),
      el("td", { class: "num" }, c.in_attesa === null ? "–" : number(c.in_attesa)),
      el("td", c.incompleto ? { class: "incompleto" } : {}, c.incompleto ? "incompleto" : "in pari"));
    return tr;
  }));
}

function drawDownloads() {
  const list = document.getElementById("scarica");
  const items = [];
  const link = (href, text) => {
    const li = el("li");
    li.append(el("a", { href, download: "" }, text), " · ", el("a", { href: href + "?excel=1", download: "" }, "per Excel"));
    return li;
  };
  if (state.day) {
    const date = (state.data && state.data.data) || state.day;
    items.push(link(`/csv/${state.day}/prodotti.csv`, "Vendite per prodotto del " + date));
    if (!(state.data && state.data.centrale)) items.push(link(`/csv/${state.day}/righe.csv`, "Ogni riga del " + date));
  }
  items.push(link("/csv/giorni.csv", "I giorni con vendite"));
  items.push(link("/csv/listino.csv", "Il listino"));
  list.replaceChildren(...items);
}

function drawDay(d) {
  document.getElementById("incasso").textContent = lire(d.incasso);
  document.getElementById("scontrini").textContent = number(d.scontrini);
  document.getElementById("medio").textContent = lire(d.medio);
  drawTills(d);
  drawHours(d);
  drawProducts(d);
  drawTable(d);
  drawDownloads();
}

function drawDays() {
  const select = document.getElementById("giorno");
  const options = state.days.map((g) => el("option", { value: g.giorno }, g.data));
  if (state.day && !state.days.some((g) => g.giorno === state.day))
    options.push(el("option", { value: state.day }, (state.data && state.data.data) || state.day));
  select.replaceChildren(...options);
  select.value = state.day || "";
  const body = document.querySelector("#giorni tbody");
  body.replaceChildren(...state.days.slice().reverse().map((g) => {
    const tr = el("tr", { "data-giorno": g.giorno, class: g.giorno === state.day ? "scelto" : "" });
    tr.append(el("td", {}, g.data), el("td", { class: "num" }, number(g.scontrini)),
      el("td", { class: "num" }, number(g.righe)), el("td", { class: "num" }, number(g.incasso)));
    tr.addEventListener("click", () => choose(g.giorno));
    return tr;
  }));
}

async function loadDays() {
  const r = await api("/api/giorni");
  state.days = r.giorni;
  if (r.festa) {
    document.getElementById("festa").textContent = r.festa;
    document.title = "Ufficio – " + r.festa;
  }
  if (!state.day) {
    const wanted = window.location.hash.slice(1);
    if (/^\d{6}$/.test(wanted)) state.day = wanted;
    else if (r.giorni.some((g) => g.giorno === r.oggi) || !r.giorni.length) state.day = r.oggi;
    else state.day = r.giorni[r.giorni.length - 1].giorno;
  }
  drawDays();
}

async function loadDay() {
  if (!state.day) return;
  const asked = state.day;
  const d = await api("/api/giorno/" + asked);
  if (asked !== state.day) return;
  state.data = d;
  drawDay(d);
  const now = new Date();
  if (d.centrale && d.in_lettura) {
    // A day just asked: the store answers, its figures come with the next reading.
    setStatus("Archivio centrale: lettura del " + d.data + " in corso…", false);
  } else if (d.centrale && d.non_aggiornato) {
    // The store out of reach: the figures last read, said as such.
    setStatus("Archivio centrale non raggiungibile: dati non aggiornati" +
      (d.letto_alle ? ", letti alle " + d.letto_alle : ", mai letti") + " (" + d.motivo + ")" +
      (d.incompleto ? " · " + d.incompleto : ""), true);
  } else {
    setStatus((d.esiste ? "" : "Il " + d.data + " non ha ancora vendite. ") +
      (d.centrale ? "Tutte le casse" + (d.incompleto ? " · " + d.incompleto : " · complete") + " · " : "") +
      "Aggiornato alle " + now.toLocaleTimeString("it-IT") + " · si aggiorna da solo ogni " + REFRESH_MS / 1000 + " secondi",
      !!(d.centrale && d.incompleto));
  }
  document.body.dataset.aggiornato = String(Date.now());
}

function choose(day) {
  state.day = day;
  window.location.hash = day;
  state.data = null;
  drawDays();
  refresh(false);
}

async function refresh(withDays) {
  try {
    if (withDays) await loadDays();
    await loadDay();
  } catch (e) {
    if (String(e.message) !== "accesso richiesto") setStatus("Collegamento perso con la cassa (" + e.message + "): riprovo…", true);
  }
}

function start() {
  document.getElementById("giorno").addEventListener("change", (e) => choose(e.target.value));
  for (const th of document.querySelectorAll("#prodotti th")) {
    th.querySelector("button").addEventListener("click", () => {
      let col = Number(th.dataset.col);
      state.shareSort = col === 5;
      if (col === 5) col = 4;
      if (state.sortCol === col) state.sortDir = -state.sortDir;
      else {
        state.sortCol = col;
        state.sortDir = col >= 3 ? -1 : 1; // figures: the largest first
      }
      if (state.data) drawTable(state.data);
    });
  }
  let resized = null;
  window.addEventListener("resize", () => {
    clearTimeout(resized);
    resized = setTimeout(() => state.data && drawDay(state.data), 150);
  });
  refresh(true);
  setInterval(() => {
    state.ticks += 1;
    refresh(state.ticks % DAYS_EVERY === 0);
  }, REFRESH_MS);
}

document.addEventListener("DOMContentLoaded", start);
