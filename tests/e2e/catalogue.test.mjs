// The catalogue: titles, cards, the three pack states, chips, sizes, markup and long names.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { catalogueShown, catalogueWorld, tricky } from './support/catalogue.mjs';
import { World, liveryFiles, writeArchive } from './support/world.mjs';

describe('the catalogue of two squadrons', () => {
  let world;
  let page;
  before(async () => {
    world = await catalogueWorld();
    page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
  });
  after(() => world.close());

  const card = (id) => page.locator(`#pack-${id}`);
  const chips = (id) => card(id).locator('.chip').allTextContents();
  const buttons = (id) =>
    card(id)
      .locator('.pack-actions button')
      .evaluateAll((elements) =>
        elements.map((button) => [
          button.textContent,
          button.className,
          button.getAttribute('data-install') ??
            button.getAttribute('data-uninstall') ??
            button.getAttribute('data-verify'),
        ]),
      );

  test('shows each squadron title followed by its cards, in manifest order', async () => {
    const order = await page
      .locator('#content > *')
      .evaluateAll((elements) => elements.map((element) => element.id || element.className));
    assert.deepEqual(order, [
      'squadron-title',
      'pack-1',
      'pack-2',
      'pack-3',
      'squadron-title',
      'pack-4',
      'pack-5',
    ]);
    assert.equal(await page.locator('.squadron-title').first().textContent(), 'JG-71 Jagdgeschwader 71');
    assert.equal(await page.locator('.squadron-tag').first().textContent(), 'JG-71');
  });

  test('gives every pack its state label and buttons', async () => {
    assert.equal(await card(1).locator('.state').getAttribute('class'), 'state installed');
    assert.equal(await card(1).locator('.state').textContent(), 'installé v2');
    // The installed version is the one that the server's index describes: it can be checked.
    assert.deepEqual(await buttons(1), [
      ['Vérifier', 'btn', '1'],
      ['Retirer', 'btn btn-danger', '1'],
    ]);

    assert.equal(await card(2).locator('.state').getAttribute('class'), 'state update');
    assert.equal(await card(2).locator('.state').textContent(), 'v1 → v3');
    assert.deepEqual(await buttons(2), [
      ['Mettre à jour', 'btn btn-update', '2'],
      ['Retirer', 'btn btn-danger', '2'],
    ]);

    assert.equal(await card(3).locator('.state').getAttribute('class'), 'state none');
    assert.equal(await card(3).locator('.state').textContent(), 'non installé');
    assert.deepEqual(await buttons(3), [['Installer', 'btn btn-primary', '3']]);
  });

  test('shows the aircraft, the variant aircraft, the livery count and the size as chips', async () => {
    const manifest = await page.evaluate(() => manifest);
    const size = (id) =>
      page.evaluate(
        (bytes) => fmtSize(bytes),
        manifest.squadrons.flatMap((squadron) => squadron.packs).find((pack) => pack.id === id).size_bytes,
      );

    assert.deepEqual(await chips(2), ['A-10C', '+ A-10C_2', '2 livery(ies)', await size(2)]);
    // Names that differ only in letter case from each other give two chips; the pack's own
    // aircraft in another case gives none.
    assert.deepEqual(await chips(3), ['F-14B', '+ F-14A', '+ f-14a', '1 livery(ies)', await size(3)]);
    assert.deepEqual(await chips(4), ['F-14A', '+ F-14B', '1 livery(ies)', await size(4)]);
    assert.deepEqual(await chips(5), ['FA-18C_hornet', '1 livery(ies)', await size(5)]);
    assert.match(await size(3), /^3\.0 Mo$/);

    const variant = card(2).locator('.chip-variant');
    assert.equal(await variant.getAttribute('title'), 'Disponible via les variantes');
    assert.equal(await variant.getAttribute('class'), 'chip chip-variant');
  });

  test('shows a description line only when there is a description', async () => {
    assert.equal(await card(1).locator('.pack-desc').textContent(), 'Livrée spéciale du Tiger Meet');
    assert.equal(await card(3).locator('.pack-desc').count(), 0);
    assert.equal(await card(4).locator('.pack-desc').count(), 0);
  });

  test('starts every card with its progress track and label hidden and the bar empty', async () => {
    for (const id of [1, 2, 3, 4, 5]) {
      assert.equal(await card(id).locator('.progress').isHidden(), true);
      assert.equal(await card(id).locator('.progress-label').isHidden(), true);
      assert.equal(await card(id).locator('.progress > *').count(), 1);
    }
  });

  test('shows markup in names as the very characters', async () => {
    assert.equal(await card(4).locator('.pack-name').textContent(), tricky.pack);
    assert.equal(await card(4).locator('.pack-name > *').count(), 0);
    const title = page.locator('.squadron-title').nth(1);
    assert.equal(await title.locator('.squadron-tag').textContent(), tricky.tag);
    assert.equal(await title.textContent(), `${tricky.tag} ${tricky.squadron}`);
    assert.equal(await title.locator('i, b, img').count(), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });

  test('formats sizes in decimal units, rounding halves upwards', async () => {
    const table = [
      [0, '0 Ko'],
      [499, '0 Ko'],
      [500, '1 Ko'],
      [999_499, '999 Ko'],
      [999_500, '1000 Ko'],
      [1e6, '1.0 Mo'],
      [1_050_000, '1.1 Mo'],
      [25_340_000, '25.3 Mo'],
      [999_999_999, '1000.0 Mo'],
      [1e9, '1.00 Go'],
      [1_005_000_000, '1.01 Go'],
      [1_500_000_000, '1.50 Go'],
      [123_456_789_012, '123.46 Go'],
    ];
    const texts = await page.evaluate((sizes) => sizes.map((bytes) => fmtSize(bytes)), table.map(([bytes]) => bytes));
    assert.deepEqual(texts, table.map(([, text]) => text));
  });

  test('escapes the five markup characters and nothing else', async () => {
    assert.equal(
      await page.evaluate(() => esc(`<a href="x">Tom & 'Jerry'</a> é → 42`)),
      '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt; é → 42',
    );
    assert.equal(await page.evaluate(() => esc(12)), '12');
  });
});

describe('catalogues with nothing to show', () => {
  let world;
  after(() => world?.close());

  test('an empty catalogue shows only its text; a squadron without packs only its title', async () => {
    world = new World();
    world.addInstallation('DCS');
    const server = await world.publish({ squadrons: [] });
    await world.startHost();
    const page = await world.openPage({ ow_server: server });
    // The loading text uses the same element as the empty catalogue's: wait for the refresh.
    await catalogueShown(page);
    assert.deepEqual(await page.locator('#content > *').allTextContents(), [
      'Aucun pack publié sur le serveur pour le moment.',
    ]);
    assert.equal(await page.locator('#status-line').textContent().then((text) => text.slice(0, 29)), '0 escadrille(s) — 0 pack(s) —');

    await world.packServer.stop();
    const second = await world.publish({ squadrons: [{ tag: 'ORN', name: 'Escadron vide', packs: [] }] });
    await page.evaluate((address) => localStorage.setItem('ow_server', address), second);
    await page.reload();
    await page.locator('.squadron-title').waitFor();
    assert.deepEqual(await page.locator('#content > *').allTextContents(), ['ORN Escadron vide']);
    assert.equal(await page.locator('.pack').count(), 0);
  });
});

describe('names without spaces', () => {
  let world;
  after(() => world?.close());

  test('wrap inside the card, which keeps its side column and never widens the page', async () => {
    world = new World();
    world.addInstallation('DCS');
    const aircraft = `F-14B_${'Tomcat'.repeat(20)}`;
    const reference = `${aircraft}/Livery`;
    writeArchive(path.join(world.packs, 'long.zip'), liveryFiles([reference]));
    const server = await world.publish({
      squadrons: [
        {
          tag: 'LONG',
          name: 'Escadrille'.repeat(20),
          packs: [
            {
              id: 1,
              name: 'Heritage'.repeat(30),
              description: 'Camouflage'.repeat(30),
              aircraft: [aircraft],
              liveries: [reference],
              version: 1,
              archive: 'long.zip',
            },
          ],
        },
      ],
    });
    await world.startHost();
    const page = await world.openPage({ ow_server: server });
    await catalogueShown(page);

    const layout = await page.evaluate(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const main = box('.pack-main');
      const inside = (selector) => {
        const element = document.querySelector(selector);
        const own = element.getBoundingClientRect();
        return element.scrollWidth <= element.clientWidth && own.right <= main.right;
      };
      return {
        name: inside('.pack-name'),
        description: inside('.pack-desc'),
        chip: inside('.pack-meta .chip'),
        nameLines: Math.round(
          box('.pack-name').height / parseFloat(getComputedStyle(document.querySelector('.pack-name')).lineHeight),
        ),
        side: box('.pack-side').width,
        title: box('.squadron-title').right <= box('#content').right,
        pageWidth: document.documentElement.scrollWidth <= innerWidth,
      };
    });
    assert.equal(layout.name, true);
    assert.equal(layout.description, true);
    assert.equal(layout.chip, true);
    assert.ok(layout.nameLines >= 2, `the name takes ${layout.nameLines} line(s)`);
    assert.ok(layout.side >= 150, `side column ${layout.side} px`);
    assert.equal(layout.title, true);
    assert.equal(layout.pageWidth, true);
  });
});
