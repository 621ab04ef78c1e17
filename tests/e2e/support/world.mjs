// A world for one browser test: a temporary HOME with its Saved Games folder, a folder of real
// pack archives published by the reference pack server on 127.0.0.1, the test host serving the
// packaged page with the real commands, and headless Chromium showing it.

import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

export const buildDir = process.env.ORNAWAY_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../../build');
export const defaultServer = process.env.ORNAWAY_DEFAULT_SERVER ?? 'http://127.0.0.1:9';
export const chromiumPath = process.env.ORNAWAY_CHROMIUM ?? '/usr/bin/chromium';

// Starts a program whose first line on the standard output is its address; every later line is
// kept in `lines`.
async function startServer(program, args, env) {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const reader = readline.createInterface({ input: child.stdout });
  const address = await new Promise((resolve, reject) => {
    reader.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`${path.basename(program)} ended with ${code}: ${stderr}`)));
  });
  reader.on('line', (line) => lines.push(line));
  return {
    address,
    lines,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}

/// Writes a real ZIP archive with Info-ZIP's `zip` from `files`, a map of entry names to their
/// text or bytes; returns the archive's path.
export function writeArchive(archive, files) {
  const source = fs.mkdtempSync(path.join(os.tmpdir(), 'ornaway-pack-source-'));
  try {
    for (const [name, content] of Object.entries(files)) {
      fs.mkdirSync(path.join(source, path.dirname(name)), { recursive: true });
      fs.writeFileSync(path.join(source, name), content);
    }
    fs.mkdirSync(path.dirname(archive), { recursive: true });
    fs.rmSync(archive, { force: true });
    execFileSync('zip', ['-q', '-r', '-X', archive, '.'], { cwd: source });
  } finally {
    fs.rmSync(source, { recursive: true, force: true });
  }
  return archive;
}

/// The files of a pack holding `references` (`Aircraft/Livery`), each with a description and a
/// texture of `textureBytes` incompressible bytes.
export function liveryFiles(references, textureBytes = 2048) {
  const files = {};
  for (const reference of references) {
    files[`${reference}/description.lua`] = `name = "${reference}"\n`;
    files[`${reference}/texture.dds`] = pseudoRandomBytes(textureBytes, reference);
  }
  return files;
}

function pseudoRandomBytes(count, seedText) {
  let seed = 2166136261;
  for (const character of seedText) seed = Math.imul(seed ^ character.charCodeAt(0), 16777619);
  const bytes = Buffer.alloc(count);
  for (let index = 0; index < count; index += 1) {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    bytes[index] = seed & 0xff;
  }
  return bytes;
}

/// The state file that the launcher keeps in a Liveries folder, with the folders of every
/// recorded livery, as an earlier installation would have left them.
export function writeInstalledState(liveriesDir, state) {
  fs.mkdirSync(liveriesDir, { recursive: true });
  for (const record of Object.values(state)) {
    for (const reference of record.liveries) {
      fs.mkdirSync(path.join(liveriesDir, reference), { recursive: true });
      fs.writeFileSync(path.join(liveriesDir, reference, 'description.lua'), 'name = "old"\n');
    }
  }
  fs.writeFileSync(path.join(liveriesDir, '.ornaway.json'), JSON.stringify(state, null, 2));
}

export function readInstalledState(liveriesDir) {
  const file = path.join(liveriesDir, '.ornaway.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
}

export class World {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'ornaway-e2e-'));
    this.home = path.join(this.root, 'home');
    this.savedGames = path.join(this.home, 'Saved Games');
    this.packs = path.join(this.root, 'packs');
    this.bin = path.join(this.root, 'bin');
    fs.mkdirSync(this.savedGames, { recursive: true });
    fs.mkdirSync(this.packs, { recursive: true });
    this.servers = [];
    this.browser = null;
  }

  /// Makes `Saved Games/<name>` and gives its Liveries folder's path.
  addInstallation(name) {
    fs.mkdirSync(path.join(this.savedGames, name), { recursive: true });
    return path.join(this.savedGames, name, 'Liveries');
  }

  /// Publishes `catalogue` (the pack server's catalogue.json) with the archives already written
  /// under `this.packs`, and gives the server's address.
  async publish(catalogue) {
    fs.writeFileSync(path.join(this.packs, 'catalogue.json'), JSON.stringify(catalogue, null, 2));
    this.packServer = await startServer(path.join(buildDir, 'ornaway-pack-server'), [
      this.packs,
      '--host',
      '127.0.0.1',
      '--port',
      '0',
    ]);
    this.servers.push(this.packServer);
    return this.packServer.address;
  }

  /// Starts the test host with this world's HOME and a fake `xdg-open` first in PATH that
  /// appends each address it is given to `opened.txt`.
  async startHost() {
    fs.mkdirSync(this.bin, { recursive: true });
    const opener = path.join(this.bin, 'xdg-open');
    fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s %s\\n' "$#" "$*" >> '${path.join(this.root, 'opened.txt')}'\n`);
    fs.chmodSync(opener, 0o755);
    this.host = await startServer(path.join(buildDir, 'tests', 'ornaway-test-host'), [], {
      HOME: this.home,
      // Discovery also looks in Steam and Wine folders: none of the machine's may show through.
      XDG_DATA_HOME: path.join(this.home, '.local', 'share'),
      WINEPREFIX: '',
      PATH: `${this.bin}:${process.env.PATH}`,
    });
    this.servers.push(this.host);
    return this.host.address;
  }

  /// What the page had the system open: for each call, the number of arguments and the
  /// arguments, as "1 https://…".
  openedAddresses() {
    const file = path.join(this.root, 'opened.txt');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }

  /// The commands that the page invoked so far, as {cmd, args}, optionally of one name.
  invocations(name) {
    return this.host.lines
      .filter((line) => line.startsWith('invoke '))
      .map((line) => JSON.parse(line.slice('invoke '.length)))
      .filter((invocation) => name === undefined || invocation.cmd === name);
  }

  /// A new browser context on the host's page with the bridge injected and `storage` in local
  /// storage, and its page once the script has loaded. Pages of one context share storage.
  async openPage(storage = {}) {
    this.browser ??= await chromium.launch({ executablePath: chromiumPath });
    const bridgeScript = await (await fetch(`${this.host.address}/__bridge.js`)).text();
    const context = await this.browser.newContext({
      viewport: { width: 920, height: 660 },
      storageState: {
        cookies: [],
        origins: [
          {
            origin: this.host.address,
            localStorage: Object.entries(storage).map(([name, value]) => ({ name, value })),
          },
        ],
      },
    });
    await context.addInitScript({ content: bridgeScript });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    page.errors = errors;
    await page.goto(`${this.host.address}/`);
    return page;
  }

  async close() {
    await this.browser?.close();
    for (const server of this.servers.reverse()) await server.stop();
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

/// Reads the page's local storage.
export function storedValues(page) {
  return page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
}
