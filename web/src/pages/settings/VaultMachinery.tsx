import { VaultCard } from "../docs/VaultCard";

/** The documents page's vault card, here too: a vault is named by its folder, so no workspace is needed. */
export function VaultMachinerySection() {
  return (
    <section id="settings-vault">
      <VaultCard roots={[]} />
    </section>
  );
}
