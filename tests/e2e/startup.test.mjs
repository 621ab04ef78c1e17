// Start-up, the installation selector, the stored settings and the refresh.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { catalogueShown, catalogueWorld } from './support/catalogue.mjs';
import { World, defaultServer, storedValues } from './support/world.mjs';

const noInstallation =
  'Aucune installation DCS détectée dans Saved Games. Lance DCS au moins une fois, puis redémarre Ornaway.';

describe('a machine without DCS', () => {
  let world;
  before(async () => {
    world = new World();
    await world.startHost();
  });
  after(() => world.close());

  test('says so in the catalogue with the places searched, loads no manifest and asks for no launcher version', async () => {
    const page = await world.openPage();
    const notice = page.locator('#content #no-installation');
    await notice.waitFor();

    const [title, advice] = await notice.locator('p').allTextContents();
    assert.equal(`${title} ${advice}`, noInstallation);
    assert.equal(await notice.locator('.notice-title').textContent(), title);
    const places = await notice.locator('li').allTextContents();
    assert.equal(places.length, 3, places.join('\n'));
    assert.match(places[0], /^~\/Saved Games$/);
    assert.match(places[1], /^Proton : steamapps\/compatdata\/223750\/pfx\/drive_c\/users\/steamuser\/Saved Games /);
    assert.match(places[2], /^Wine : drive_c\/users\/\*\/Saved Games .*\$WINEPREFIX.*~\/\.wine$/);
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal(await page.locator('#loading').count(), 0);
    assert.equal(await page.locator('#dcs-select option').count(), 0);
    assert.equal(await page.locator('#status-line').textContent(), '');
    await page.waitForTimeout(300);
    assert.deepEqual(
      world.invocations().map((invocation) => invocation.cmd),
      ['detect_dcs_dirs'],
    );
    assert.deepEqual(page.errors, []);
  });
});

// Each place that the no-installation message names is one where an installation is found.
describe('an installation in each place that the message names', () => {
  const places = [
    ['the home folder', (home) => path.join(home, 'Saved Games', 'DCS'), 'DCS'],
    [
      "Proton's prefix in a Steam library",
      (home) =>
        path.join(home, '.local/share/Steam/steamapps/compatdata/223750/pfx/drive_c/users/steamuser/Saved Games/DCS'),
      'DCS (Proton)',
    ],
    ['a user of ~/.wine', (home) => path.join(home, '.wine/drive_c/users/pilote/Saved Games/DCS'), 'DCS (Wine)'],
  ];
  for (const [where, folder, name] of places) {
    test(`is found in ${where}`, async () => {
      const world = new World();
      try {
        fs.rmSync(world.savedGames, { recursive: true });
        fs.mkdirSync(folder(world.home), { recursive: true });
        await world.startHost();
        const page = await world.openPage({ ow_server: 'http://127.0.0.1:9' });
        await page.locator('#dcs-select option').first().waitFor({ state: 'attached' });
        assert.deepEqual(await page.locator('#dcs-select option').allTextContents(), [name]);
        assert.equal(await page.locator('#no-installation').count(), 0);
      } finally {
        await world.close();
      }
    });
  }
});

describe('a machine with two DCS installations', () => {
  let world;
  before(async () => {
    world = await catalogueWorld();
  });
  after(() => world.close());

  test('selects the first installation and shows the counts and the time in the status line', async () => {
    const page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);

    const options = await page.locator('#dcs-select option').evaluateAll((elements) =>
      elements.map((option) => [option.textContent, option.value]),
    );
    assert.deepEqual(options, [
      ['DCS', world.dcs],
      ['DCS.openbeta', world.openbeta],
    ]);
    assert.equal(await page.locator('#dcs-select').inputValue(), world.dcs);
    assert.match(
      await page.locator('#status-line').textContent(),
      /^2 escadrille\(s\) — 5 pack\(s\) — ([01]\d|2[0-3]):[0-5]\d:[0-5]\d$/,
    );
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal(await page.locator('#loading').count(), 0);
    assert.deepEqual(world.invocations('fetch_manifest').at(-1).args, { baseUrl: world.server });
    assert.deepEqual(world.invocations('get_installed').at(-1).args, { liveriesDir: world.dcs });
    // Nothing is stored by merely starting.
    assert.deepEqual(await storedValues(page), { ow_server: world.server });
  });

  test('draws the selector and the check box in the page colours, the selector as tall as the buttons', async () => {
    const page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
    await page.locator('#btn-settings').click();
    const looks = () =>
      page.evaluate(() => {
        const style = (id) => getComputedStyle(document.getElementById(id));
        const height = (id) => document.getElementById(id).getBoundingClientRect().height;
        return {
          select: [style('dcs-select').appearance, style('dcs-select').backgroundColor, style('dcs-select').color],
          heights: [height('dcs-select'), height('btn-refresh'), height('btn-settings')],
          box: [style('variants-toggle').appearance, style('variants-toggle').backgroundColor],
        };
      });
    const on = await looks();
    assert.deepEqual(on.select, ['none', 'rgb(18, 22, 28)', 'rgb(220, 228, 236)']);
    assert.equal(new Set(on.heights).size, 1, `heights ${on.heights}`);
    assert.deepEqual(on.box, ['none', 'rgb(245, 184, 65)']);
    await page.locator('#variants-toggle').uncheck();
    assert.deepEqual((await looks()).box, ['none', 'rgb(18, 22, 28)']);
  });

  test('without a stored server address uses the built-in one and shows it in the field', async () => {
    const page = await world.openPage({ ow_server: '' });
    await page.locator('#banner').waitFor();

    assert.equal(await page.locator('#server-url').inputValue(), defaultServer);
    assert.match(await page.locator('#banner').textContent(), /^Serveur injoignable : /);
    assert.deepEqual(world.invocations('fetch_manifest').at(-1).args, { baseUrl: defaultServer });
  });

  test('remembers the picked installation, even when its refresh fails, and selects it at the next start', async () => {
    const page = await world.openPage({ ow_server: 'http://127.0.0.1:9' });
    await page.locator('#banner').waitFor();

    await page.locator('#dcs-select').selectOption(world.openbeta);
    await expectInvocation(world, 'get_installed', { liveriesDir: world.openbeta });
    assert.equal((await storedValues(page)).ow_dcs, world.openbeta);

    await page.evaluate((address) => localStorage.setItem('ow_server', address), world.server);
    await page.reload();
    await catalogueShown(page);
    assert.equal(await page.locator('#dcs-select').inputValue(), world.openbeta);
    // DCS.openbeta has nothing installed: every pack offers its installation.
    assert.equal(await page.locator('#pack-1 .state').textContent(), 'non installé');
    assert.equal(await page.locator('[data-uninstall]').count(), 0);

    // A stored folder that no longer exists falls back to the first installation, silently.
    await page.evaluate(() => localStorage.setItem('ow_dcs', '/nowhere/Liveries'));
    await page.reload();
    await catalogueShown(page);
    assert.equal(await page.locator('#dcs-select').inputValue(), world.dcs);
    assert.equal(await page.locator('#banner').isHidden(), true);
  });

  test('saves the settings trimmed, refreshes with them and keeps the typed text in the field', async () => {
    const page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
    assert.equal(await page.locator('#variants-toggle').isChecked(), true);

    await page.locator('#btn-settings').click();
    assert.equal(await page.locator('#settings').isVisible(), true);
    const typed = `  ${world.server}/  `;
    await page.locator('#server-url').fill(typed);
    await page.locator('#variants-toggle').uncheck();
    const fetchesBefore = world.invocations('fetch_manifest').length;
    await page.locator('#btn-save-settings').click();

    assert.equal(await page.locator('#settings').isHidden(), true);
    await catalogueShown(page);
    assert.deepEqual(await storedValues(page), { ow_server: world.server, ow_variants: '0' });
    assert.equal(await page.locator('#server-url').inputValue(), typed);
    assert.equal(world.invocations('fetch_manifest').length, fetchesBefore + 1);
    assert.equal(await page.locator('.chip-variant').count(), 0);

    // Two trailing slashes lose one; an empty field saves the built-in address.
    await page.locator('#btn-settings').click();
    await page.locator('#server-url').fill(`${world.server}//`);
    await page.locator('#btn-save-settings').click();
    await catalogueShown(page);
    assert.equal((await storedValues(page)).ow_server, `${world.server}/`);

    await page.locator('#btn-settings').click();
    await page.locator('#server-url').fill('');
    await page.locator('#variants-toggle').check();
    await page.locator('#btn-save-settings').click();
    await page.locator('#banner').waitFor();
    assert.deepEqual(await storedValues(page), { ow_server: defaultServer, ow_variants: '1' });
    assert.equal(await page.locator('#server-url').inputValue(), '');
    assert.deepEqual(world.invocations('fetch_manifest').at(-1).args, { baseUrl: defaultServer });
  });

  test('reads stored variants as on unless they are exactly "0"', async () => {
    for (const [stored, on] of [
      ['0', false],
      ['1', true],
      ['no', true],
    ]) {
      const page = await world.openPage({ ow_server: world.server, ow_variants: stored });
      await catalogueShown(page);
      assert.equal(await page.locator('#variants-toggle').isChecked(), on, stored);
      assert.equal((await page.locator('.chip-variant').count()) > 0, on, stored);
      await page.context().close();
    }
  });

  test('says in the catalogue that the first refresh failed and what to do, and still checks for updates', async () => {
    const page = await world.openPage({ ow_server: 'http://127.0.0.1:9' });
    await page.locator('#banner').waitFor();

    assert.match(await page.locator('#banner').textContent(), /^Serveur injoignable : /);
    assert.deepEqual(await page.locator('#content > *').evaluateAll((elements) => elements.map((e) => e.id)), [
      'load-failed',
    ]);
    assert.deepEqual(await page.locator('#load-failed p').allTextContents(), [
      'Le catalogue n’a pas pu être chargé.',
      'Vérifie l’adresse du serveur dans ⚙, puis clique sur ↻ pour réessayer.',
    ]);
    assert.equal(await page.locator('#status-line').textContent(), '');
    await expectInvocation(world, 'fetch_launcher_version', { baseUrl: 'http://127.0.0.1:9' });

    // Trying again says it is loading, then the catalogue takes the place of the message.
    await page.evaluate(() => {
      window.__texts = [];
      new MutationObserver(() => window.__texts.push(document.getElementById('content').textContent)).observe(
        document.getElementById('content'),
        { childList: true },
      );
    });
    await page.locator('#btn-settings').click();
    await page.locator('#server-url').fill(world.server);
    await page.locator('#btn-save-settings').click();
    await catalogueShown(page);
    assert.equal((await page.evaluate(() => window.__texts))[0], 'Chargement du manifest…');
    assert.equal(await page.locator('#load-failed').count(), 0);
    assert.equal(await page.locator('.pack').count(), 5);
  });

  test('refuses an address without http:// or https:// beside the field, and saves on Enter', async () => {
    const page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
    await page.locator('#btn-settings').click();
    const fetches = world.invocations('fetch_manifest').length;
    for (const typed of ['ornaway.example', ' 127.0.0.1:8080 ', 'ftp://ornaway.example', 'http:/ornaway.example']) {
      await page.locator('#server-url').fill(typed);
      await page.locator('#variants-toggle').uncheck();
      await page.locator('#btn-save-settings').click();
      assert.equal(await page.locator('#server-error').textContent(), 'L’adresse doit commencer par http:// ou https://');
      assert.equal(await page.locator('#server-error').isVisible(), true, typed);
      assert.equal(await page.locator('#server-url').getAttribute('aria-invalid'), 'true');
      assert.equal(await page.locator('#settings').isVisible(), true);
      assert.deepEqual(await storedValues(page), { ow_server: world.server }, typed);
      await page.locator('#variants-toggle').check();
    }
    // Enter refuses it too; typing takes the message away.
    await page.locator('#server-url').press('Enter');
    assert.equal(await page.locator('#server-error').isVisible(), true);
    await page.locator('#server-url').fill('HTTP://127.0.0.1:9');
    assert.equal(await page.locator('#server-error').isHidden(), true);
    assert.equal(await page.locator('#server-url').getAttribute('aria-invalid'), null);
    assert.equal(world.invocations('fetch_manifest').length, fetches);

    await page.locator('#server-url').fill(world.server);
    await page.locator('#server-url').press('Enter');
    assert.equal(await page.locator('#settings').isHidden(), true);
    await catalogueShown(page);
    assert.deepEqual(await storedValues(page), { ow_server: world.server, ow_variants: '1' });
    assert.equal(world.invocations('fetch_manifest').length, fetches + 1);
  });

  test('keeps the former catalogue when a later refresh fails, and clears the error on the next one', async () => {
    const page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);

    await page.locator('#btn-settings').click();
    await page.locator('#server-url').fill('http://127.0.0.1:9');
    await page.locator('#btn-save-settings').click();
    await page.locator('#banner').waitFor();
    assert.equal(await page.locator('#status-line').textContent(), '');
    assert.equal(await page.locator('.pack').count(), 5);

    await page.locator('#btn-settings').click();
    await page.locator('#server-url').fill(world.server);
    await page.locator('#btn-save-settings').click();
    await catalogueShown(page);
    assert.equal(await page.locator('#banner').isHidden(), true);
  });
});

// Waits up to five seconds for the page's last invocation of `name` to carry `args`.
async function expectInvocation(world, name, args) {
  const last = () => world.invocations(name).at(-1)?.args;
  for (let tries = 0; tries < 50 && JSON.stringify(last()) !== JSON.stringify(args); tries += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(last(), args);
}
