// What the page tells the player, and where: errors and the settings panel in view whatever the
// scroll, cards never under the top area or the footer and kept in place when the top area
// changes, a banner that can be dismissed and that a later success on the same pack clears, only
// the latest refresh and install state drawn, a slow refresh shown working, and the
// no-installation message kept.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { catalogueShown, catalogueWorld } from './support/catalogue.mjs';
import { World, liveryFiles, storedValues, writeArchive } from './support/world.mjs';

const noInstallation =
  'Aucune installation DCS détectée dans Saved Games. Lance DCS au moins une fois, puis redémarre Ornaway.';

// Whether the element lies wholly inside the window and is what the pointer finds at its centre
// (not covered by the header or anything else).
function inView(locator) {
  return locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return (
      box.height > 0 &&
      box.top >= 0 &&
      box.bottom <= window.innerHeight &&
      (found === element || element.contains(found))
    );
  });
}

describe('feedback on a catalogue that scrolls', () => {
  let world;
  let page;
  before(async () => {
    world = await catalogueWorld();
    page = await world.openPage({ ow_server: world.server });
    await page.setViewportSize({ width: 920, height: 420 });
    await catalogueShown(page);
  });
  after(() => world.close());

  const blocker = () => path.join(world.dcs, 'FA-18C_hornet/Line');
  const scrollToBottom = () => page.evaluate(() => {
    const area = document.getElementById('scroll-area');
    area.scrollTo(0, area.scrollHeight);
  });

  test('shows a failure of the last card in view, closes it with ×, and clears it when that pack installs', async () => {
    await scrollToBottom();
    assert.ok((await page.evaluate(() => document.getElementById('scroll-area').scrollTop)) > 100, 'no scrolling');
    // A file where the pack's livery folder belongs makes the unpacking fail.
    fs.mkdirSync(path.dirname(blocker()), { recursive: true });
    fs.writeFileSync(blocker(), 'not a folder');

    await page.locator('#pack-5').getByRole('button', { name: 'Installer' }).click();
    await page.locator('#banner').waitFor();
    assert.match(await page.locator('#banner').textContent(), /^Hornet Line : ./);
    assert.equal(await inView(page.locator('#banner')), true);
    assert.equal(await inView(page.locator('#btn-banner-close')), true);

    await page.locator('#btn-banner-close').click();
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal(await page.locator('#btn-banner-close').isHidden(), true);

    // Failed again, then installed: the pack's own error goes.
    await page.locator('#pack-5').getByRole('button', { name: 'Installer' }).click();
    await page.locator('#banner').waitFor();
    fs.rmSync(blocker());
    await page.locator('#pack-5').getByRole('button', { name: 'Installer' }).click();
    await page.locator('#pack-5 .state.installed').waitFor();
    assert.equal(await page.locator('#banner').isHidden(), true);
  });

  test("keeps another pack's error through a success, and clears a pack's error when its removal succeeds", async () => {
    const block = (reference) => {
      fs.mkdirSync(path.dirname(path.join(world.dcs, reference)), { recursive: true });
      fs.writeFileSync(path.join(world.dcs, reference), 'not a folder');
    };
    block('F-14A/Viper');
    await page.locator('#pack-4').getByRole('button', { name: 'Installer' }).click();
    await page.locator('#banner').waitFor();
    const message = await page.locator('#banner').textContent();
    await page.locator('#pack-3').getByRole('button', { name: 'Installer' }).click();
    await page.locator('#pack-3 .state.installed').waitFor();
    assert.equal(await page.locator('#banner').textContent(), message);

    block('A-10C/Desert Night');
    await page.locator('#pack-2').getByRole('button', { name: 'Mettre à jour' }).click();
    await page.locator('#banner').filter({ hasText: /^Desert Camo : / }).waitFor();
    await page.locator('#pack-2').getByRole('button', { name: 'Retirer' }).click();
    await page.locator('#modal-confirm').click();
    await page.locator('#pack-2 .state.none').waitFor();
    assert.equal(await page.locator('#banner').isHidden(), true);
  });

  test('opens the settings panel in view while the catalogue is scrolled', async () => {
    await scrollToBottom();
    await page.locator('#btn-settings').click();
    assert.equal(await inView(page.locator('#server-url')), true);
    assert.equal(await inView(page.locator('#btn-save-settings')), true);
    await page.locator('#btn-settings').click();
    assert.equal(await page.locator('#settings').isHidden(), true);
  });

  test('wraps a long error without spaces inside the window', async () => {
    await page.evaluate(() => banner(`Serveur injoignable : http://${'x'.repeat(400)}.invalid/`));
    const fits = await page.locator('#banner').evaluate(
      (element) => element.scrollWidth <= element.clientWidth && element.getBoundingClientRect().right <= innerWidth,
    );
    assert.equal(fits, true);
    assert.equal(await inView(page.locator('#btn-banner-close')), true);
    await page.locator('#btn-banner-close').click();
  });
});

// For each element matched by `selectors` inside `root`: whether it lies wholly between the bottom
// of the top area and the top of the footer and is what the pointer finds at its centre.
function betweenTopAreaAndFooter(root, selectors) {
  const top = document.querySelector('.top-area').getBoundingClientRect().bottom;
  const bottom = document.querySelector('.foot').getBoundingClientRect().top;
  return selectors.map((selector) => {
    const element = root.querySelector(selector);
    const box = element.getBoundingClientRect();
    const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return (
      box.height > 0 && box.top >= top && box.bottom <= bottom && (found === element || element.contains(found))
    );
  });
}

// Seven packs of one squadron; the last one large enough for several progress events.
async function longCatalogueWorld() {
  const world = new World();
  world.dcs = world.addInstallation('DCS');
  const packs = [];
  for (let id = 1; id <= 7; id += 1) {
    const reference = `F-16C_50/Livery ${id}`;
    writeArchive(path.join(world.packs, `pack-${id}.zip`), liveryFiles([reference], id === 7 ? 3_000_000 : 2048));
    packs.push({
      id,
      name: `Pack ${id}`,
      description: 'Livrée de test',
      aircraft: ['F-16C_50'],
      liveries: [reference],
      version: 1,
      archive: `pack-${id}.zip`,
    });
  }
  world.server = await world.publish({ squadrons: [{ tag: 'ORN', name: 'Ornaway', packs }] });
  await world.startHost();
  return world;
}

describe('cards beside the top area and the footer', () => {
  let world;
  let page;
  before(async () => {
    world = await longCatalogueWorld();
    page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
  });
  after(() => world.close());

  const frame = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));

  test('keeps the last card whole between the top area and the footer for the whole installation', async () => {
    await page.setViewportSize({ width: 920, height: 420 });
    await page.evaluate(() => {
      const area = document.getElementById('scroll-area');
      area.scrollTo(0, area.scrollHeight);
    });
    await page.evaluate((check) => {
      const inView = new Function(`return (${check})`)();
      const card = document.getElementById('pack-7');
      window.__samples = [];
      new MutationObserver(() => {
        if (card.querySelector('.progress').hidden) return;
        const [track, label] = inView(card, ['.progress', '.progress-label']);
        window.__samples.push({ label: card.querySelector('.progress-label').textContent, track, shown: label });
      }).observe(card, { subtree: true, attributes: true, childList: true, characterData: true });
    }, betweenTopAreaAndFooter.toString());
    await page.locator('#pack-7').getByRole('button', { name: 'Installer' }).click();
    await page.locator('#pack-7 .state.installed').waitFor();

    const samples = await page.evaluate(() => window.__samples);
    assert.ok(samples.filter((sample) => sample.label.startsWith('téléchargement')).length >= 2, JSON.stringify(samples));
    assert.deepEqual(
      samples.filter((sample) => !sample.track || !sample.shown),
      [],
      'the progress went under the footer',
    );
  });

  test('keeps the card in view where it is when the error banner shows and the settings panel opens', async () => {
    await page.setViewportSize({ width: 920, height: 660 });
    await page.evaluate(() => document.getElementById('pack-4').scrollIntoView({ block: 'center' }));
    await frame();
    const top = () => page.evaluate(() => Math.round(document.getElementById('pack-4').getBoundingClientRect().top));
    const start = await top();
    const seen = [];
    await page.evaluate(() => banner('Pack 4 : erreur'));
    await frame();
    seen.push(await top());
    await page.locator('#btn-settings').click();
    await frame();
    seen.push(await top());
    await page.locator('#btn-settings').click();
    await page.locator('#btn-banner-close').click();
    await frame();
    seen.push(await top());
    assert.deepEqual(seen, [start, start, start]);
  });

  test('scrolls the catalogue with the keys when no control has the focus', async () => {
    await page.setViewportSize({ width: 920, height: 420 });
    await page.evaluate(() => document.activeElement.blur());
    const scrolled = () => page.evaluate(() => document.getElementById('scroll-area').scrollTop);
    const bottom = await page.evaluate(() => {
      const area = document.getElementById('scroll-area');
      return area.scrollHeight - area.clientHeight;
    });
    const seen = [];
    for (const key of ['Home', 'PageDown', 'ArrowDown', 'ArrowUp', 'End', 'Shift+Space', 'Home']) {
      await page.keyboard.press(key);
      seen.push(Math.round(await scrolled()));
    }
    const pageStep = seen[1];
    assert.ok(pageStep > 200, `PageDown scrolled ${pageStep} px`);
    assert.deepEqual(seen, [0, pageStep, pageStep + 40, pageStep, bottom, bottom - pageStep, 0]);
  });

  test('leaves more than half of a 720 × 520 window to the catalogue with ⚙ open and an error shown', async () => {
    await page.setViewportSize({ width: 720, height: 520 });
    await page.evaluate(() => banner('Serveur injoignable : operation timed out'));
    await page.locator('#btn-settings').click();
    const room = await page.evaluate(() => {
      const card = document.getElementById('pack-1');
      for (const part of card.querySelectorAll('.progress, .progress-label')) part.hidden = false;
      const cardHeight = card.getBoundingClientRect().height;
      for (const part of card.querySelectorAll('.progress, .progress-label')) part.hidden = true;
      const catalogue =
        document.querySelector('.foot').getBoundingClientRect().top -
        document.querySelector('.top-area').getBoundingClientRect().bottom;
      return { catalogue, cardHeight };
    });
    assert.ok(room.catalogue > 260, `${room.catalogue} px of 520 left to the catalogue`);
    assert.ok(room.catalogue > room.cardHeight + 20, JSON.stringify(room));
    await page.locator('#btn-settings').click();
    await page.locator('#btn-banner-close').click();
  });
});

// A pack server stand-in whose manifest answer waits until the test lets it go.
async function heldServer(status, body) {
  let release;
  const released = new Promise((resolve) => {
    release = resolve;
  });
  let asked;
  const requested = new Promise((resolve) => {
    asked = resolve;
  });
  const server = http.createServer(async (request, response) => {
    asked();
    await released;
    response.writeHead(status, { 'content-type': 'application/json' });
    response.end(body);
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    requested,
    release,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A stand-in in front of a pack server that forwards every request; while a hold is on, the
// manifest requests wait until the test lets them go.
async function holdingProxy(target) {
  let hold = null;
  const server = http.createServer(async (request, response) => {
    const current = request.url.startsWith('/api/manifest') ? hold : null;
    if (current) {
      current.asked();
      await current.released;
    }
    const answer = await fetch(target + request.url);
    response.writeHead(answer.status, { 'content-type': answer.headers.get('content-type') ?? 'application/json' });
    response.end(Buffer.from(await answer.arrayBuffer()));
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    hold() {
      const next = {};
      next.released = new Promise((resolve) => {
        next.release = () => {
          hold = null;
          resolve();
        };
      });
      next.requested = new Promise((resolve) => {
        next.asked = resolve;
      });
      hold = next;
      return next;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('refreshes that overlap', () => {
  let world;
  before(async () => {
    world = await catalogueWorld();
  });
  after(() => world.close());

  const oldAnswers = [
    ['a manifest', 200, JSON.stringify({ squadrons: [{ tag: 'OLD', name: 'Ancien serveur', packs: [] }] })],
    ['an error', 404, '{}'],
  ];
  for (const [what, status, body] of oldAnswers) {
    test(`drop ${what} of an earlier refresh that arrives after a later one`, async () => {
      const held = await heldServer(status, body);
      try {
        const page = await world.openPage({ ow_server: held.address });
        await held.requested;
        await page.locator('#btn-settings').click();
        await page.locator('#server-url').fill(world.server);
        await page.locator('#btn-save-settings').click();
        await catalogueShown(page);
        const shown = await page.locator('#status-line').textContent();

        held.release();
        // A request to the same server sent after the held one was answered comes back after it.
        await page.evaluate(
          (address) => window.__ORNAWAY__.invoke('fetch_manifest', { baseUrl: address }).catch(() => {}),
          held.address,
        );
        await page.waitForTimeout(200);

        assert.equal(await page.locator('#status-line').textContent(), shown);
        assert.equal(await page.locator('#banner').isHidden(), true);
        assert.equal(await page.locator('.pack').count(), 5);
        assert.equal(await page.evaluate(() => manifest.squadrons[0].tag), 'JG-71');
        await page.context().close();
      } finally {
        held.release();
        await held.close();
      }
    });
  }

  test('keep a pack installed when a refresh that started before its installation answers after it', async () => {
    const proxy = await holdingProxy(world.server);
    const hold = proxy.hold();
    try {
      const page = await world.openPage({ ow_server: world.server });
      await catalogueShown(page);
      await page.locator('#btn-settings').click();
      await page.locator('#server-url').fill(proxy.address);
      await page.locator('#btn-save-settings').click();
      await hold.requested;

      // The refresh has read the install state from before the installation.
      await page.locator('#pack-5').getByRole('button', { name: 'Installer' }).click();
      await page.locator('#pack-5 .state.installed').waitFor();
      hold.release();
      await catalogueShown(page);
      assert.equal(await page.locator('#pack-5 .state').textContent(), 'installé v4');
      assert.equal(await page.locator('#pack-5').getByRole('button', { name: 'Retirer' }).isEnabled(), true);
      await page.context().close();
    } finally {
      hold.release();
      await proxy.close();
    }
  });

  test('show ↻ turning and the status line loading while a refresh takes long', async () => {
    const held = await heldServer(200, JSON.stringify({ squadrons: [] }));
    try {
      const page = await world.openPage({ ow_server: held.address });
      await held.requested;
      await page.waitForTimeout(600);
      const looks = () =>
        page.evaluate(() => {
          const button = document.getElementById('btn-refresh');
          return {
            busy: button.getAttribute('aria-busy'),
            turning: getComputedStyle(button.querySelector('.refresh-icon')).animationName,
            colour: getComputedStyle(button).color,
            status: document.getElementById('status-line').textContent,
          };
        });
      assert.deepEqual(await looks(), {
        busy: 'true',
        turning: 'turn',
        colour: 'rgb(245, 184, 65)',
        status: 'Chargement du manifest…',
      });
      assert.equal(await page.locator('#btn-refresh').isEnabled(), true);

      held.release();
      await catalogueShown(page);
      const after = await looks();
      assert.equal(after.busy, null);
      assert.equal(after.turning, 'none');
      assert.match(after.status, /^0 escadrille\(s\)/);
      await page.context().close();
    } finally {
      held.release();
      await held.close();
    }
  });
});

describe('a machine without DCS', () => {
  let world;
  before(async () => {
    world = new World();
    await world.startHost();
  });
  after(() => world.close());

  test('keeps saying what to do in the catalogue on ↻ and on "Enregistrer", with no banner to close', async () => {
    const page = await world.openPage();
    const message = page.locator('#content #no-installation');
    await message.waitFor();
    const said = async () => (await message.locator('p').allTextContents()).slice(0, 2).join(' ');
    assert.equal(await said(), noInstallation);
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal(await page.locator('#btn-banner-close').isHidden(), true);

    await page.locator('#btn-refresh').click();
    assert.equal(await said(), noInstallation);
    assert.equal(await page.locator('#banner').isHidden(), true);

    await page.locator('#btn-settings').click();
    await page.locator('#server-url').fill('http://127.0.0.1:8');
    await page.locator('#btn-save-settings').click();
    assert.equal(await said(), noInstallation);
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal((await storedValues(page)).ow_server, 'http://127.0.0.1:8');
    assert.equal(await page.locator('#status-line').textContent(), '');

    await page.waitForTimeout(300);
    assert.deepEqual(
      world.invocations().map((invocation) => invocation.cmd),
      ['detect_dcs_dirs'],
    );
    assert.deepEqual(page.errors, []);
  });
});
