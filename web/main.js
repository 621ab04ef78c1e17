'use strict';

// The launcher's page: settings, installation selector, catalogue, pack actions and the
// launcher update notice. Every exchange with the disk or the server goes through the core's
// commands on the bridge object that the host injects before this script runs.

// Replaced with the build's configured server address when the page is packaged.
const DEFAULT_SERVER = '@ORNAWAY_DEFAULT_SERVER@';

const { invoke, listen, version } = window.__ORNAWAY__;

let serverUrl = localStorage.getItem('ow_server') || DEFAULT_SERVER;
let variantsOn = localStorage.getItem('ow_variants') !== '0';
let installs = [];
let liveriesDir = null;
let manifest = null;
let installed = {};
let busy = false;
// Only the latest refresh may draw: each one takes the next number and drops its answers when a
// later one has started meanwhile.
let refreshes = 0;
// The pack whose failed action the banner shows, cleared by that pack's next success.
let bannerPack = null;
// The installation under way and what its card's progress display shows, so that a redraw in
// the middle of it keeps the display.
let installing = null;
// What the last check of each pack found, shown on its card until its next action.
const checkNotes = new Map();
// Reads of the install state are numbered when they are sent, and an answer replaces `installed`
// only when no read sent after it has been applied: a slow refresh that started before an action
// ended must not bring back the state from before the action.
let installedReads = 0;
let installedApplied = 0;
// The pending timer that shows the reload button working once a refresh takes longer than a
// moment.
let refreshTimer = null;

const REFRESH_MOMENT_MS = 300;

const NO_INSTALLATION = 'Aucune installation DCS détectée dans Saved Games.';
const NO_INSTALLATION_ADVICE = 'Lance DCS au moins une fois, puis redémarre Ornaway.';

// Where discovery looks for `DCS` and `DCS.*` folders, as the player would find them.
const SEARCHED_PLACES = /Windows/.test(navigator.userAgent)
  ? ['<code>Saved Games</code> dans ton dossier utilisateur (<code>%USERPROFILE%\\Saved Games</code>)']
  : [
      '<code>~/Saved Games</code>',
      'Proton : <code>steamapps/compatdata/223750/pfx/drive_c/users/steamuser/Saved Games</code> dans ' +
        'chaque bibliothèque Steam (<code>~/.local/share/Steam</code>, <code>~/.steam/steam</code>, ' +
        'Steam en Flatpak et les bibliothèques de <code>libraryfolders.vdf</code>)',
      'Wine : <code>drive_c/users/*/Saved Games</code> dans le préfixe <code>$WINEPREFIX</code> et ' +
        'dans <code>~/.wine</code>',
    ];

const LOAD_FAILED =
  '<p class="notice-title">Le catalogue n’a pas pu être chargé.</p>' +
  '<p>Vérifie l’adresse du serveur dans ⚙, puis clique sur ↻ pour réessayer.</p>';

const SERVER_SCHEME_NEEDED = 'L’adresse doit commencer par http:// ou https://';

const $ = (id) => document.getElementById(id);

// ---- Reporting ----------------------------------------------------------------------------

function isEmpty(msg) {
  return msg === undefined || msg === null || msg === '';
}

function banner(msg) {
  const element = $('banner');
  element.textContent = isEmpty(msg) ? '' : String(msg);
  element.hidden = isEmpty(msg);
  bannerPack = null;
}

function packBanner(id, msg) {
  banner(msg);
  bannerPack = id;
}

function status(msg) {
  $('status-line').textContent = isEmpty(msg) ? '' : String(msg);
}

// Replaces the catalogue with a message of the page's own (its markup is the page's, never the
// server's).
function catalogueNotice(html, id) {
  const notice = document.createElement('div');
  notice.className = 'empty notice';
  if (id) notice.id = id;
  notice.innerHTML = html;
  $('content').replaceChildren(notice);
}

function showLoading() {
  const loading = document.createElement('p');
  loading.id = 'loading';
  loading.className = 'empty';
  loading.textContent = 'Chargement du manifest…';
  $('content').replaceChildren(loading);
}

function showNoInstallation() {
  const places = SEARCHED_PLACES.map((place) => `<li>${place}</li>`).join('');
  catalogueNotice(
    `<p class="notice-title">${NO_INSTALLATION}</p><p>${NO_INSTALLATION_ADVICE}</p>` +
      `<p>Dossiers <code>DCS</code> et <code>DCS.*</code> cherchés dans :</p><ul class="notice-places">${places}</ul>`,
    'no-installation',
  );
}

// The reload button turns while the latest refresh runs, once it has taken longer than a moment.
function showRefreshing(yes) {
  clearTimeout(refreshTimer);
  refreshTimer = null;
  $('btn-refresh').classList.toggle('loading', yes);
  if (yes) $('btn-refresh').setAttribute('aria-busy', 'true');
  else $('btn-refresh').removeAttribute('aria-busy');
}

function timeOfDay(date) {
  const two = (number) => String(number).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

// ---- Start-up and refresh -----------------------------------------------------------------

// Sends `get_installed` for the selected folder; the answer carries the read's number.
async function readInstalled() {
  const number = ++installedReads;
  const state = await invoke('get_installed', { liveriesDir });
  return { state, number };
}

function applyInstalled({ state, number }) {
  if (number < installedApplied) return;
  installedApplied = number;
  installed = state;
}

async function refresh() {
  const number = ++refreshes;
  if (liveriesDir === null) {
    // Nothing to read without an installation; the catalogue area keeps saying what to do.
    return;
  }
  banner('');
  status('Chargement du manifest…');
  if (manifest === null) showLoading();
  if (refreshTimer === null && !$('btn-refresh').classList.contains('loading')) {
    refreshTimer = setTimeout(() => showRefreshing(true), REFRESH_MOMENT_MS);
  }
  try {
    const [newManifest, newInstalled] = await Promise.all([
      invoke('fetch_manifest', { baseUrl: serverUrl }),
      readInstalled(),
    ]);
    if (number !== refreshes) return;
    showRefreshing(false);
    manifest = newManifest;
    applyInstalled(newInstalled);
    // A check tells about the files of one installation at one moment: a new catalogue, or
    // another installation, starts without one.
    checkNotes.clear();
    render();
    let packs = 0;
    for (const squadron of manifest.squadrons) packs += squadron.packs.length;
    status(`${manifest.squadrons.length} escadrille(s) — ${packs} pack(s) — ${timeOfDay(new Date())}`);
  } catch (error) {
    if (number !== refreshes) return;
    showRefreshing(false);
    banner(error);
    status('');
    if (manifest === null) catalogueNotice(LOAD_FAILED, 'load-failed');
  }
}

async function init() {
  $('server-url').value = serverUrl;
  $('variants-toggle').checked = variantsOn;

  installs = await invoke('detect_dcs_dirs', {});
  const select = $('dcs-select');
  select.replaceChildren();
  if (installs.length === 0) {
    showNoInstallation();
    return;
  }
  for (const install of installs) {
    const option = document.createElement('option');
    option.value = install.liveries_dir;
    option.textContent = install.name;
    select.append(option);
  }
  const stored = localStorage.getItem('ow_dcs');
  const chosen = Math.max(0, installs.findIndex((install) => install.liveries_dir === stored));
  liveriesDir = installs[chosen].liveries_dir;
  select.selectedIndex = chosen;

  await refresh();
  checkLauncherUpdate();
}

function showServerError(msg) {
  const field = $('server-url');
  $('server-error').textContent = msg;
  $('server-error').hidden = msg === '';
  if (msg === '') {
    field.removeAttribute('aria-invalid');
    field.removeAttribute('aria-describedby');
  } else {
    field.setAttribute('aria-invalid', 'true');
    field.setAttribute('aria-describedby', 'server-error');
  }
}

function saveSettings() {
  let url = $('server-url').value.trim();
  if (url.endsWith('/')) url = url.slice(0, -1);
  // The core reaches only web addresses: anything else would be saved and then fail with the
  // HTTP client's words.
  if (url !== '' && !/^https?:\/\//i.test(url)) {
    showServerError(SERVER_SCHEME_NEEDED);
    $('server-url').focus();
    return;
  }
  showServerError('');
  serverUrl = url || DEFAULT_SERVER;
  localStorage.setItem('ow_server', serverUrl);
  variantsOn = $('variants-toggle').checked;
  localStorage.setItem('ow_variants', variantsOn ? '1' : '0');
  $('settings').hidden = true;
  refresh();
}

// ---- Catalogue ----------------------------------------------------------------------------

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function esc(value) {
  return String(value).replace(/[&<>"']/g, (character) => ESCAPES[character]);
}

// `numerator / denominator` rounded to the nearest whole number, halves upwards, computed
// exactly for whole numbers (a plain division can land just below a half).
function divideRounded(numerator, denominator) {
  let quotient = Math.floor(numerator / denominator);
  while (quotient * denominator > numerator) quotient -= 1;
  while ((quotient + 1) * denominator <= numerator) quotient += 1;
  return (numerator - quotient * denominator) * 2 >= denominator ? quotient + 1 : quotient;
}

function fmtSize(bytes) {
  if (bytes >= 1e9) {
    const hundredths = divideRounded(bytes, 1e7);
    return `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')} Go`;
  }
  if (bytes >= 1e6) {
    const tenths = divideRounded(bytes, 1e5);
    return `${Math.floor(tenths / 10)}.${tenths % 10} Mo`;
  }
  return `${divideRounded(bytes, 1000)} Ko`;
}

function installedRecord(id) {
  const key = String(id);
  return Object.hasOwn(installed, key) ? installed[key] : undefined;
}

function packState(pack) {
  const record = installedRecord(pack.id);
  if (record === undefined) return ['none', 'non installé'];
  if (Number(record.version) < Number(pack.version)) {
    return ['update', `v${record.version} → v${pack.version}`];
  }
  return ['installed', `installé v${record.version}`];
}

function variantAircraft(pack) {
  if (!variantsOn) return [];
  const lower = (name) => String(name).toLowerCase();
  const base = new Set(pack.aircraft.map(lower));
  const groups = (manifest && manifest.aircraft_aliases) || [];
  const variants = [];
  for (const aircraft of pack.aircraft) {
    for (const group of groups) {
      if (!group.some((name) => lower(name) === lower(aircraft))) continue;
      for (const name of group) {
        if (!base.has(lower(name)) && !variants.includes(name)) variants.push(name);
      }
    }
  }
  return variants;
}

// The pack's index, when the manifest gives it whole and well typed: it lets the core fetch only
// what changed and check an installed pack.
function packIndex(pack) {
  if (typeof pack.index_url !== 'string' || typeof pack.index_sha256 !== 'string') return undefined;
  if (!Number.isSafeInteger(pack.index_size_bytes) || pack.index_size_bytes < 0) return undefined;
  return { index_url: pack.index_url, index_sha256: pack.index_sha256, index_size_bytes: pack.index_size_bytes };
}

// A pack can be checked when the server publishes its index and the installed version is the one
// the index describes.
function canCheck(pack) {
  const record = installedRecord(pack.id);
  return packIndex(pack) !== undefined && record !== undefined && Number(record.version) === Number(pack.version);
}

function packButtons(state, id, checkable) {
  const install = (label, kind) =>
    `<button type="button" class="btn ${kind}" data-install="${id}">${label}</button>`;
  const uninstall = `<button type="button" class="btn btn-danger" data-uninstall="${id}">Retirer</button>`;
  const check = checkable ? `<button type="button" class="btn" data-verify="${id}">Vérifier</button>` : '';
  if (state === 'none') return install('Installer', 'btn-primary');
  if (state === 'update') return install('Mettre à jour', 'btn-update') + uninstall;
  return check + uninstall;
}

function packCard(pack) {
  const [state, label] = packState(pack);
  const id = esc(pack.id);
  const chips = [
    ...pack.aircraft.map((aircraft) => `<span class="chip">${esc(aircraft)}</span>`),
    ...variantAircraft(pack).map(
      (name) => `<span class="chip chip-variant" title="Disponible via les variantes">+ ${esc(name)}</span>`,
    ),
    `<span class="chip">${pack.liveries.length} livery(ies)</span>`,
    `<span class="chip">${fmtSize(pack.size_bytes)}</span>`,
  ];
  const description = isEmpty(pack.description) ? '' : `<div class="pack-desc">${esc(pack.description)}</div>`;
  const note = checkNotes.has(pack.id) ? `<div class="pack-note">${esc(checkNotes.get(pack.id))}</div>` : '';
  return (
    `<div class="pack" id="pack-${id}">` +
    '<div class="pack-main">' +
    `<div class="pack-name">${esc(pack.name)}</div>` +
    description +
    `<div class="pack-meta">${chips.join('')}</div>` +
    note +
    '<div class="progress" hidden><div></div></div>' +
    '<div class="progress-label mono" hidden></div>' +
    '</div>' +
    '<div class="pack-side">' +
    `<span class="state ${state}">${esc(label)}</span>` +
    `<div class="pack-actions">${packButtons(state, id, canCheck(pack))}</div>` +
    '</div>' +
    '</div>'
  );
}

function render() {
  const content = $('content');
  content.replaceChildren();
  if (!manifest || manifest.squadrons.length === 0) {
    content.innerHTML = '<p class="empty">Aucun pack publié sur le serveur pour le moment.</p>';
    return;
  }
  for (const squadron of manifest.squadrons) {
    content.insertAdjacentHTML(
      'beforeend',
      `<div class="squadron-title"><span class="squadron-tag">${esc(squadron.tag)}</span> ${esc(squadron.name)}</div>`,
    );
    for (const pack of squadron.packs) content.insertAdjacentHTML('beforeend', packCard(pack));
  }
  for (const button of content.querySelectorAll('button[data-install]')) {
    button.addEventListener('click', () => installPack(Number(button.dataset.install)));
  }
  for (const button of content.querySelectorAll('button[data-uninstall]')) {
    button.addEventListener('click', () => uninstallPack(Number(button.dataset.uninstall)));
  }
  for (const button of content.querySelectorAll('button[data-verify]')) {
    button.addEventListener('click', () => verifyPack(Number(button.dataset.verify)));
  }
  if (busy) setActionsEnabled(false);
  const card = installing && $(`pack-${installing.id}`);
  if (card) showInstalling(card);
}

// ---- Pack actions -------------------------------------------------------------------------

function findPack(id) {
  if (!manifest) return undefined;
  for (const squadron of manifest.squadrons) {
    for (const pack of squadron.packs) {
      if (pack.id === id) return pack;
    }
  }
  return undefined;
}

// Every card button looks unavailable while an action runs, as a click on it is dropped.
function setActionsEnabled(enabled) {
  for (const button of $('content').querySelectorAll(
    'button[data-install], button[data-uninstall], button[data-verify]',
  )) {
    button.disabled = !enabled;
  }
}

function setBusy(yes) {
  busy = yes;
  setActionsEnabled(!yes);
}

function showInstalling(card) {
  const track = card.querySelector('.progress');
  const label = card.querySelector('.progress-label');
  track.firstElementChild.style.width = installing.width;
  label.textContent = installing.label;
  track.hidden = false;
  label.hidden = false;
  showCancel(card);
}

// The installing card's "Annuler" asks the core to stop the installation: until its livery
// folders begin to be swapped in (the download and the unpacking into the staging area) it then
// fails as cancelled, which the card shows by coming back as it was, with no banner. A cancel
// that comes later answers false and the installation goes on to its end.
function showCancel(card) {
  if (installing.checking) return;
  let button = card.querySelector('button[data-cancel]');
  if (!button) {
    button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-ghost';
    button.dataset.cancel = String(installing.id);
    button.textContent = 'Annuler';
    button.addEventListener('click', cancelInstall);
    card.querySelector('.pack-actions').append(button);
  }
  button.disabled = installing.cancelling === true;
}

async function cancelInstall() {
  const current = installing;
  if (!current || current.cancelling) return;
  current.cancelling = true;
  const card = $(`pack-${current.id}`);
  if (card) showCancel(card);
  try {
    // False when no download was under way any more: the installation goes on to its end.
    current.cancelling = await invoke('cancel_install', { packId: current.id, liveriesDir });
  } catch (error) {
    current.cancelling = false;
    packBanner(current.id, `${findPack(current.id)?.name ?? current.id} : ${error}`);
  }
  if (installing === current && card?.isConnected) showCancel(card);
}

// Scrolls the catalogue as little as needed for the whole card to show, its progress included;
// a card taller than the catalogue shows its top.
function keepInView(card) {
  const area = $('scroll-area');
  const view = area.getBoundingClientRect();
  const box = card.getBoundingClientRect();
  const gap = 10;
  if (box.bottom + gap > view.bottom) area.scrollTop += box.bottom + gap - view.bottom;
  const top = card.getBoundingClientRect().top;
  if (top - gap < view.top) area.scrollTop -= view.top - (top - gap);
}

// Gives the keyboard focus back after an action that the focused button started, when the
// button was disabled or redrawn meanwhile: to the button itself, else to the card's first one.
function giveFocusBack(opener, id) {
  if (document.activeElement !== document.body && document.activeElement !== null) return;
  const target = opener && opener.isConnected ? opener : $(`pack-${id}`)?.querySelector('button');
  target?.focus();
}

// The `pack` argument of the core's pack commands: the manifest entry's seven fields, and its
// index when it has one (a mistyped one is left out: the core then downloads the whole archive,
// as it always has).
function packInfo(pack) {
  const info = {
    id: pack.id,
    name: pack.name,
    version: pack.version,
    sha256: pack.sha256,
    url: pack.url,
    liveries: pack.liveries,
    size_bytes: pack.size_bytes,
  };
  return Object.assign(info, packIndex(pack));
}

// Starts a pack action on its card: busy, the buttons unavailable, the progress display shown.
// A check (`checking`) offers no "Annuler": reading the files ends by itself.
function startAction(id, card, checking = false) {
  setBusy(true);
  checkNotes.delete(id);
  installing = { id, width: '0%', label: '', checking };
  showInstalling(card);
  keepInView(card);
}

async function installPack(id) {
  if (busy) return;
  const pack = findPack(id);
  const card = $(`pack-${id}`);
  if (!pack || !card) return;
  const opener = document.activeElement;
  startAction(id, card);
  const aliases = variantsOn ? manifest.aircraft_aliases || [] : [];
  try {
    await invoke('install_pack', { pack: packInfo(pack), liveriesDir, aliases });
    applyInstalled(await readInstalled());
    if (bannerPack === id) banner('');
  } catch (error) {
    if (!installing.cancelling) packBanner(id, `${pack.name} : ${error}`);
  } finally {
    installing = null;
    busy = false;
    render();
    giveFocusBack(opener, id);
  }
}

// Checks an installed pack against its index and, when files are missing or damaged, repairs it
// by fetching exactly those; the card then tells what was found.
async function verifyPack(id) {
  if (busy) return;
  const pack = findPack(id);
  const card = $(`pack-${id}`);
  if (!pack || !card) return;
  const opener = document.activeElement;
  startAction(id, card, true);
  const info = packInfo(pack);
  try {
    const report = await invoke('verify_pack', { pack: info, liveriesDir });
    const broken = report.missing.length + report.damaged.length;
    if (broken === 0) {
      checkNotes.set(id, 'Pack intact');
    } else {
      const aliases = variantsOn ? manifest.aircraft_aliases || [] : [];
      await invoke('repair_pack', { pack: info, liveriesDir, aliases });
      applyInstalled(await readInstalled());
      checkNotes.set(id, `${broken} fichier(s) endommagé(s), réparé(s)`);
    }
    if (bannerPack === id) banner('');
  } catch (error) {
    packBanner(id, `${pack.name} : ${error}`);
  } finally {
    installing = null;
    busy = false;
    render();
    giveFocusBack(opener, id);
  }
}

// The dialog holds the keyboard while it is open: focus starts on "Annuler", Tab goes between
// its two buttons only, and the element that had the focus gets it back when it closes.
function askConfirm(text) {
  return new Promise((resolve) => {
    const backdrop = $('modal-backdrop');
    const confirm = $('modal-confirm');
    const cancel = $('modal-cancel');
    const opener = document.activeElement;
    const keepFocusInside = (event) => {
      if (event.key !== 'Tab') return;
      event.preventDefault();
      (document.activeElement === cancel ? confirm : cancel).focus();
    };
    const answer = (yes) => {
      backdrop.hidden = true;
      confirm.onclick = null;
      cancel.onclick = null;
      document.removeEventListener('keydown', keepFocusInside, true);
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      resolve(yes);
    };
    $('modal-text').textContent = text;
    confirm.onclick = () => answer(true);
    cancel.onclick = () => answer(false);
    document.addEventListener('keydown', keepFocusInside, true);
    backdrop.hidden = false;
    cancel.focus();
  });
}

async function uninstallPack(id) {
  if (busy) return;
  // Held from the dialog on; the backdrop keeps the cards out of reach until the answer.
  busy = true;
  const opener = document.activeElement;
  try {
    const record = installedRecord(id);
    const question = `Retirer « ${record.name} » et ses ${record.liveries.length} livery(ies) de DCS ?`;
    if (!(await askConfirm(question))) return;
    setBusy(true);
    await invoke('uninstall_pack', { packId: id, liveriesDir });
    checkNotes.delete(id);
    applyInstalled(await readInstalled());
    if (bannerPack === id) banner('');
    render();
  } catch (error) {
    packBanner(id, error);
  } finally {
    setBusy(false);
    giveFocusBack(opener, id);
  }
}

function showProgress(event) {
  const progress = event.payload;
  const card = $(`pack-${progress.pack_id}`);
  if (!card) return;
  let width;
  let text;
  if (progress.phase === 'download') {
    const percent = progress.total === 0 ? 0 : divideRounded(progress.done * 100, progress.total);
    width = `${percent}%`;
    text = `téléchargement ${percent}% — ${fmtSize(progress.done)} / ${fmtSize(progress.total)}`;
  } else if (progress.phase === 'extract') {
    width = '100%';
    text = 'vérification et extraction…';
  } else if (progress.phase === 'verify') {
    const percent = progress.total === 0 ? 0 : divideRounded(progress.done * 100, progress.total);
    width = `${percent}%`;
    text = `vérification ${percent}% — ${fmtSize(progress.done)} / ${fmtSize(progress.total)}`;
  } else {
    return;
  }
  card.querySelector('.progress').firstElementChild.style.width = width;
  card.querySelector('.progress-label').textContent = text;
  if (installing && installing.id === progress.pack_id) {
    Object.assign(installing, { width, label: text });
    showCancel(card);
  }
}

// ---- Launcher update notice ---------------------------------------------------------------

function newerVersion(remote, local) {
  const pieces = (text) =>
    String(text)
      .split('.')
      .map((piece) => {
        const number = Number(piece.trim());
        return Number.isNaN(number) ? 0 : number;
      });
  const remotePieces = pieces(remote);
  const localPieces = pieces(local);
  for (let index = 0; index < 3; index += 1) {
    const mine = localPieces[index] ?? 0;
    const theirs = remotePieces[index] ?? 0;
    if (theirs !== mine) return theirs > mine;
  }
  return false;
}

async function checkLauncherUpdate() {
  try {
    const [current, record] = await Promise.all([
      version(),
      invoke('fetch_launcher_version', { baseUrl: serverUrl }),
    ]);
    const remote = record === null || typeof record !== 'object' ? undefined : record.version;
    if (typeof remote !== 'string' || remote === '' || !newerVersion(remote, current)) return;
    $('update-text').textContent =
      `Nouvelle version du launcher disponible : v${remote} (tu utilises la v${current}). ` +
      'Ferme le launcher et lance le setup téléchargé pour mettre à jour.';
    $('update-banner').hidden = false;
  } catch {
    // An unreachable server or a server without a published launcher announces nothing.
  }
}

// ---- Wiring -------------------------------------------------------------------------------

listen('pack-progress', showProgress);

// When the top area grows or shrinks (the error banner, the settings panel), a scrolled catalogue
// keeps its cards where they were on the screen, as Chromium's scroll anchoring does for a page
// that scrolls as a whole; an installing card stays whole in view. The update notice, at the top
// of the catalogue itself, gets the same where the engine has no scroll anchoring (WebKitGTK).
{
  const heights = new Map();
  const watched = [$('top-area')];
  if (!CSS.supports('overflow-anchor', 'auto')) watched.push($('update-banner'));
  const observer = new ResizeObserver(() => {
    for (const element of watched) {
      const now = element.getBoundingClientRect().height;
      const before = heights.get(element);
      heights.set(element, now);
      if (before === undefined || now === before) continue;
      const area = $('scroll-area');
      if (area.scrollTop > 0) area.scrollTop += now - before;
      const card = installing && $(`pack-${installing.id}`);
      if (card) keepInView(card);
    }
  });
  for (const element of watched) observer.observe(element);
}

// With no control focused, the scrolling keys scroll the catalogue, as they scrolled the whole
// page before the catalogue scrolled on its own: engines send them to the document otherwise.
const SCROLL_LINE = 40;
document.addEventListener('keydown', (event) => {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (document.activeElement !== document.body && document.activeElement !== null) return;
  if (!$('modal-backdrop').hidden) return;
  const area = $('scroll-area');
  const page = Math.max(SCROLL_LINE, area.clientHeight - SCROLL_LINE);
  const by = {
    ArrowDown: SCROLL_LINE,
    ArrowUp: -SCROLL_LINE,
    PageDown: page,
    PageUp: -page,
    ' ': event.shiftKey ? -page : page,
    Home: -area.scrollHeight,
    End: area.scrollHeight,
  }[event.key];
  if (by === undefined) return;
  event.preventDefault();
  area.scrollBy(0, by);
});

// Focus moved by the keyboard shows its ring in every engine: WebKitGTK does not match
// :focus-visible for focus that a script moves after a key, as the dialog and the card buttons do.
document.addEventListener('keydown', () => document.documentElement.classList.add('keyboard'), true);
document.addEventListener('pointerdown', () => document.documentElement.classList.remove('keyboard'), true);

$('dcs-select').addEventListener('change', (event) => {
  liveriesDir = event.target.value;
  localStorage.setItem('ow_dcs', liveriesDir);
  refresh();
});
$('btn-refresh').addEventListener('click', () => refresh());
$('btn-settings').addEventListener('click', () => {
  $('settings').hidden = !$('settings').hidden;
});
$('btn-save-settings').addEventListener('click', saveSettings);
$('server-url').addEventListener('keydown', (event) => {
  if (event.key === 'Enter') saveSettings();
});
$('server-url').addEventListener('input', () => showServerError(''));
$('btn-banner-close').addEventListener('click', () => banner(''));

init().catch((error) => banner(error));

$('btn-update-launcher').addEventListener('click', () => {
  invoke('open_url', { url: `${serverUrl}/api/download/launcher` }).catch(() => {});
});
$('btn-update-dismiss').addEventListener('click', () => {
  $('update-banner').hidden = true;
});
