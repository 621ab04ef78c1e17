// Installing, updating and removing packs from their cards, against the real core and server.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { bigPackId, catalogueShown, catalogueWorld, tricky } from './support/catalogue.mjs';
import { readInstalledState } from './support/world.mjs';

// Records, from now until the card is redrawn, what the card of pack `id` shows after each
// change: its label, its bar's width, whether its track is shown, whether all its action buttons
// are disabled and whether it offers "Annuler".
function watchCard(page, id) {
  return page.evaluate((packId) => {
    const card = document.getElementById(`pack-${packId}`);
    const track = card.querySelector('.progress');
    const label = card.querySelector('.progress-label');
    window.__seen = [];
    new MutationObserver(() => {
      window.__seen.push({
        label: label.textContent,
        width: track.firstElementChild.style.width,
        shown: !track.hidden && !label.hidden,
        disabled: [...card.querySelectorAll('button:not([data-cancel])')].every((button) => button.disabled),
        cancel: [...card.querySelectorAll('button[data-cancel]')].some((button) => !button.hidden && !button.disabled),
      });
    }).observe(card, { subtree: true, attributes: true, childList: true, characterData: true });
  }, id);
}

const seenOnCard = (page) => page.evaluate(() => window.__seen);
const isBusy = (page) => page.evaluate(() => busy);

describe('pack actions', () => {
  let world;
  let page;
  before(async () => {
    world = await catalogueWorld();
    page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
  });
  after(() => world.close());

  const card = (id) => page.locator(`#pack-${id}`);

  test('installs a pack with a live progress display, then shows it installed', async () => {
    await watchCard(page, bigPackId);
    await card(bigPackId).getByRole('button', { name: 'Installer' }).click();
    await card(bigPackId).locator('.state.installed').waitFor();

    const seen = await seenOnCard(page);
    assert.ok(seen.length > 0);
    assert.deepEqual(seen[0], { label: '', width: '0%', shown: true, disabled: true, cancel: true });
    const downloads = seen.map((state) => state.label).filter((label) => label.startsWith('téléchargement'));
    assert.ok(downloads.length >= 2, `several download events expected: ${downloads}`);
    for (const label of downloads) assert.match(label, /^téléchargement \d+% — \d+(\.\d)? (Ko|Mo) \/ 3\.0 Mo$/);
    assert.equal(downloads.at(-1), 'téléchargement 100% — 3.0 Mo / 3.0 Mo');
    assert.equal(seen.at(-1).label, 'vérification et extraction…');
    assert.equal(seen.at(-1).width, '100%');
    assert.ok(seen.every((state) => state.shown && state.disabled));
    // "Annuler" is offered while the archive downloads and while it is unpacked: a cancel then
    // leaves the folder as it was.
    assert.ok(seen.every((state) => state.cancel));

    assert.equal(await card(bigPackId).locator('.state').textContent(), 'installé v1');
    assert.deepEqual(await card(bigPackId).locator('button').allTextContents(), ['Vérifier', 'Retirer']);
    assert.equal(await card(bigPackId).locator('.progress').isHidden(), true);
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal(await isBusy(page), false);

    const invocation = world.invocations('install_pack').at(-1);
    assert.deepEqual(Object.keys(invocation.args.pack).sort(), [
      'id',
      'index_sha256',
      'index_size_bytes',
      'index_url',
      'liveries',
      'name',
      'sha256',
      'size_bytes',
      'url',
      'version',
    ]);
    const published = (await page.evaluate(() => manifest)).squadrons.flatMap((squadron) => squadron.packs).find((pack) => pack.id === bigPackId);
    for (const key of ['index_url', 'index_sha256', 'index_size_bytes']) {
      assert.equal(invocation.args.pack[key], published[key], key);
    }
    assert.deepEqual(invocation.args.aliases, [
      ['A-10C', 'A-10C_2'],
      ['F-14A', 'f-14a', 'F-14B'],
    ]);
    assert.equal(invocation.args.liveriesDir, world.dcs);
    assert.ok(fs.existsSync(path.join(world.dcs, 'F-14B/Heritage/texture.dds')));
    assert.equal(readInstalledState(world.dcs)[bigPackId].version, 1);
  });

  test('asks before a removal with the recorded name and count, and "Annuler" changes nothing', async () => {
    const installs = world.invocations('install_pack').length;
    await card(2).getByRole('button', { name: 'Retirer' }).click();

    assert.equal(await page.locator('#modal-backdrop').isVisible(), true);
    assert.equal(
      await page.locator('#modal-text').textContent(),
      'Retirer « Ancien camo » et ses 2 livery(ies) de DCS ?',
    );
    // The backdrop catches the pointer, and a second action waits for the answer.
    await assert.rejects(card(bigPackId).getByRole('button', { name: 'Retirer' }).click({ timeout: 500 }));
    await page.evaluate((id) => installPack(id), 5);
    assert.equal(world.invocations('install_pack').length, installs);

    await page.locator('#modal-cancel').click();
    assert.equal(await page.locator('#modal-backdrop').isHidden(), true);
    assert.equal(await isBusy(page), false);
    assert.equal(await card(2).locator('.state').textContent(), 'v1 → v3');
    assert.equal(world.invocations('uninstall_pack').length, 0);
    assert.ok(fs.existsSync(path.join(world.dcs, 'A-10C/Old Desert')));
  });

  test('updates a pack and drops the liveries that its new version lacks', async () => {
    await card(2).getByRole('button', { name: 'Mettre à jour' }).click();
    await card(2).locator('.state.installed').waitFor();

    assert.equal(await card(2).locator('.state').textContent(), 'installé v3');
    const record = readInstalledState(world.dcs)[2];
    assert.equal(record.name, 'Desert Camo');
    assert.equal(record.version, 3);
    assert.ok(record.liveries.includes('A-10C/Desert Night'));
    assert.ok(fs.existsSync(path.join(world.dcs, 'A-10C/Desert Night/description.lua')));
    assert.ok(!fs.existsSync(path.join(world.dcs, 'A-10C/Old Desert')));
  });

  test('removes a pack through the dialog', async () => {
    await card(1).getByRole('button', { name: 'Retirer' }).click();
    assert.equal(
      await page.locator('#modal-text').textContent(),
      'Retirer « Tiger Meet 2024 » et ses 1 livery(ies) de DCS ?',
    );
    await page.locator('#modal-confirm').click();
    await card(1).locator('.state.none').waitFor();

    assert.equal(await page.locator('#modal-backdrop').isHidden(), true);
    assert.deepEqual(await card(1).locator('button').allTextContents(), ['Installer']);
    assert.deepEqual(world.invocations('uninstall_pack').at(-1).args, { packId: 1, liveriesDir: world.dcs });
    assert.ok(!fs.existsSync(path.join(world.dcs, 'F-16C_50/Tiger Meet')));
    assert.equal(readInstalledState(world.dcs)[1], undefined);
    assert.equal(await isBusy(page), false);
  });

  test('shows an installation failure after the pack name, as text, and keeps it through a later success', async () => {
    // A file where the pack's livery folder belongs makes the unpacking fail.
    fs.mkdirSync(path.join(world.dcs, 'F-14A'), { recursive: true });
    fs.writeFileSync(path.join(world.dcs, 'F-14A/Viper'), 'not a folder');
    await card(4).getByRole('button', { name: 'Installer' }).click();
    await page.locator('#banner').waitFor();

    const message = await page.locator('#banner').textContent();
    assert.ok(message.startsWith(`${tricky.pack} : `), message);
    assert.ok(message.length > `${tricky.pack} : `.length, message);
    assert.equal(await page.locator('#banner > *').count(), 0);
    assert.equal(await card(4).locator('.state').textContent(), 'non installé');
    assert.equal(await card(4).getByRole('button', { name: 'Installer' }).isEnabled(), true);
    assert.equal(await card(4).locator('.progress').isHidden(), true);
    assert.equal(await isBusy(page), false);

    await card(5).getByRole('button', { name: 'Installer' }).click();
    await card(5).locator('.state.installed').waitFor();
    assert.equal(await page.locator('#banner').textContent(), message);
  });

  test('moves only the bar and the label on progress events, for a card that exists', async () => {
    const shown = await page.evaluate(() => {
      const card = document.getElementById('pack-5');
      const read = () => [card.querySelector('.progress-label').textContent, card.querySelector('.progress > *').style.width];
      const states = [];
      showProgress({ payload: { pack_id: 5, phase: 'download', done: 5000, total: 0 } });
      states.push(read());
      showProgress({ payload: { pack_id: 5, phase: 'download', done: 2000, total: 1000 } });
      states.push(read());
      showProgress({ payload: { pack_id: 5, phase: 'download', done: 1, total: 8 } });
      states.push(read());
      showProgress({ payload: { pack_id: 5, phase: 'done', done: 1, total: 1 } });
      states.push(read());
      showProgress({ payload: { pack_id: 999, phase: 'extract', done: 0, total: 1 } });
      states.push(read());
      states.push(card.querySelector('.progress').hidden);
      return states;
    });
    assert.deepEqual(shown, [
      ['téléchargement 0% — 5 Ko / 0 Ko', '0%'],
      ['téléchargement 200% — 2 Ko / 1 Ko', '200%'],
      ['téléchargement 13% — 0 Ko / 0 Ko', '13%'],
      ['téléchargement 13% — 0 Ko / 0 Ko', '13%'],
      ['téléchargement 13% — 0 Ko / 0 Ko', '13%'],
      true,
    ]);
  });
});

describe('other cards during an action, and the dialog with the keyboard', () => {
  let world;
  let page;
  before(async () => {
    world = await catalogueWorld();
    page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
  });
  after(() => world.close());

  // Whether each card button is disabled, by pack id and label.
  const disabledButtons = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('#content button')].map((button) => [
        button.closest('.pack').id,
        button.textContent,
        button.disabled,
      ]),
    );

  test('makes every card button unavailable while an installation runs, even after a redraw', async () => {
    const during = await page.evaluate((id) => {
      document.querySelector(`#pack-${id} [data-install]`).click();
      showProgress({ payload: { pack_id: id, phase: 'download', done: 1_500_000, total: 3_000_000 } });
      const actions = () => [...document.querySelectorAll('#content button:not([data-cancel])')];
      const first = actions().every((button) => button.disabled);
      // A refresh ending now redraws the catalogue: the display stays as it was.
      render();
      const card = document.getElementById(`pack-${id}`);
      return {
        first,
        afterRedraw: actions().every((button) => button.disabled),
        track: !card.querySelector('.progress').hidden,
        width: card.querySelector('.progress > *').style.width,
        label: card.querySelector('.progress-label').textContent,
      };
    }, bigPackId);
    assert.deepEqual(during, {
      first: true,
      afterRedraw: true,
      track: true,
      width: '50%',
      label: 'téléchargement 50% — 1.5 Mo / 3.0 Mo',
    });

    await page.locator(`#pack-${bigPackId} .state.installed`).waitFor();
    assert.ok((await disabledButtons()).every(([, , disabled]) => !disabled));
    assert.equal(await page.locator(`#pack-${bigPackId} .progress`).isHidden(), true);
  });

  test('makes them unavailable during a removal, and available again after a cancelled one', async () => {
    await page.locator('#pack-2').getByRole('button', { name: 'Retirer' }).click();
    await page.locator('#modal-cancel').click();
    assert.ok((await disabledButtons()).every(([, , disabled]) => !disabled));

    await page.evaluate(() => {
      window.__allDisabled = false;
      new MutationObserver(() => {
        const buttons = [...document.querySelectorAll('#content button')];
        window.__allDisabled ||= buttons.length > 0 && buttons.every((button) => button.disabled);
      }).observe(document.getElementById('content'), { subtree: true, attributes: true });
    });
    await page.locator('#pack-2').getByRole('button', { name: 'Retirer' }).click();
    await page.locator('#modal-confirm').click();
    await page.locator('#pack-2 .state.none').waitFor();
    assert.equal(await page.evaluate(() => window.__allDisabled), true);
    assert.ok((await disabledButtons()).every(([, , disabled]) => !disabled));
  });

  test('puts the focus on "Annuler", keeps Tab inside the dialog and gives the focus back', async () => {
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        return element.id || `${element.closest('.pack')?.id} ${element.textContent}`;
      });
    // The focused control's ring, as [style, width, colour].
    const ring = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return [style.outlineStyle, style.outlineWidth, style.outlineColor];
      });
    const amberRing = ['solid', '2px', 'rgb(245, 184, 65)'];
    await page.locator('#pack-1').getByRole('button', { name: 'Retirer' }).focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#modal-backdrop').isVisible(), true);
    assert.equal(await focused(), 'modal-cancel');
    assert.deepEqual(await ring(), amberRing);

    const visited = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      visited.push([await focused(), await ring()]);
    }
    assert.deepEqual(
      visited,
      ['modal-confirm', 'modal-cancel', 'modal-confirm', 'modal-cancel', 'modal-confirm'].map((id) => [id, amberRing]),
    );
    // A click shows no ring on the button it focuses.
    await page.locator('#modal-cancel').click();
    assert.equal((await ring())[0], 'none');
    await page.locator('#pack-1').getByRole('button', { name: 'Retirer' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');

    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#modal-backdrop').isHidden(), true);
    assert.equal(await focused(), 'pack-1 Retirer');

    // Confirmed from the keyboard: the redrawn card's button takes the focus.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.locator('#pack-1 .state.none').waitFor();
    assert.equal(await focused(), 'pack-1 Installer');
  });
});
