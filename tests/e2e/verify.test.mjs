// "Vérifier" on installed cards: a check of the installed files against the pack's index, and a
// repair of what is missing or damaged, against the real core and server.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { catalogueShown, catalogueWorld } from './support/catalogue.mjs';
import { liveryFiles } from './support/world.mjs';

// Records what the card of pack `id` shows after each change until it is redrawn: its progress
// label, whether the track shows and whether every button is disabled.
function watchCard(page, id) {
  return page.evaluate((packId) => {
    const card = document.getElementById(`pack-${packId}`);
    const label = card.querySelector('.progress-label');
    window.__seen = [];
    new MutationObserver(() => {
      window.__seen.push({
        label: label.textContent,
        shown: !label.hidden,
        disabled: [...card.querySelectorAll('button')].every((button) => button.disabled),
      });
    }).observe(card, { subtree: true, attributes: true, childList: true, characterData: true });
  }, id);
}

describe('checking an installed pack', () => {
  let world;
  let page;
  before(async () => {
    world = await catalogueWorld();
    page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
  });
  after(() => world.close());

  const card = (id) => page.locator(`#pack-${id}`);
  const buttons = (id) => card(id).locator('button').allTextContents();

  test('offers "Vérifier" only where the installed version is the one the index describes', async () => {
    // Pack 1 is recorded at the manifest's version, pack 2 at an older one, pack 3 not at all.
    assert.deepEqual(await buttons(1), ['Vérifier', 'Retirer']);
    assert.deepEqual(await buttons(2), ['Mettre à jour', 'Retirer']);
    assert.deepEqual(await buttons(3), ['Installer']);
  });

  test('tells that a freshly installed pack is intact, with the progress of the check', async () => {
    await card(5).getByRole('button', { name: 'Installer' }).click();
    await card(5).getByRole('button', { name: 'Vérifier' }).waitFor();
    await watchCard(page, 5);
    await card(5).getByRole('button', { name: 'Vérifier' }).click();
    await card(5).locator('.pack-note').waitFor();

    assert.equal(await card(5).locator('.pack-note').textContent(), 'Pack intact');
    const seen = await page.evaluate(() => window.__seen);
    const checking = seen.map((state) => state.label).filter((label) => label.startsWith('vérification'));
    assert.ok(checking.length > 0, `progress of the check expected: ${JSON.stringify(seen)}`);
    for (const label of checking) assert.match(label, /^vérification \d+% — \d+(\.\d)? (Ko|Mo) \/ \d+ Ko$/);
    assert.ok(seen.filter((state) => state.shown).every((state) => state.disabled));
    assert.equal(await card(5).locator('.progress').isHidden(), true);
    assert.equal(await page.locator('#banner').isHidden(), true);
    assert.equal(await page.evaluate(() => busy), false);

    const invocation = world.invocations('verify_pack').at(-1);
    assert.equal(invocation.args.liveriesDir, world.dcs);
    for (const key of ['index_url', 'index_sha256', 'index_size_bytes']) assert.ok(key in invocation.args.pack, key);
    assert.equal(world.invocations('repair_pack').length, 0);
  });

  test('repairs what is missing or damaged, tells how many files, and leaves the rest', async () => {
    // Pack 1's record is at the manifest's version, but its files are an old description and
    // no texture; the player keeps a file of their own in its folder.
    const folder = path.join(world.dcs, 'F-16C_50', 'Tiger Meet');
    fs.writeFileSync(path.join(folder, 'my notes.txt'), 'the player');
    await card(1).getByRole('button', { name: 'Vérifier' }).click();
    await card(1).locator('.pack-note').waitFor();

    assert.equal(await card(1).locator('.pack-note').textContent(), '2 fichier(s) endommagé(s), réparé(s)');
    assert.equal(await page.locator('#banner').isHidden(), true);
    const report = world.invocations('verify_pack').at(-1);
    assert.equal(report.args.pack.id, 1);
    assert.equal(world.invocations('repair_pack').length, 1);
    assert.deepEqual(world.invocations('repair_pack').at(-1).args.pack, report.args.pack);
    const expected = liveryFiles(['F-16C_50/Tiger Meet']);
    for (const [name, content] of Object.entries(expected)) {
      assert.ok(fs.readFileSync(path.join(world.dcs, name)).equals(Buffer.from(content)), name);
    }
    assert.equal(fs.readFileSync(path.join(folder, 'my notes.txt'), 'utf8'), 'the player');

    // Checked again, it is intact, and nothing more is repaired.
    await card(1).getByRole('button', { name: 'Vérifier' }).click();
    await card(1).locator('.pack-note').filter({ hasText: 'Pack intact' }).waitFor();
    assert.equal(world.invocations('repair_pack').length, 1);
  });
});
